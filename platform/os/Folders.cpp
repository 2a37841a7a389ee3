#include "platform/os/Folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/os/LastError.h"

namespace platform {

bool IsFolder(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(path, error);
}

int MakeFolderPath(const std::string& path) {
  std::filesystem::path level;
  int failure = 0;
  for (const std::filesystem::path& part : std::filesystem::path(path)) {
    level /= part;
    if (part.empty()) continue;
    if (::mkdir(level.c_str(), 0777) == 0) {
      // mkdir's mode has passed through the umask. A level made in a set-group-ID folder
      // keeps the bit that the kernel gave it, so that its files go to the folder's group.
      struct stat made {};
      ::stat(level.c_str(), &made);
      ::chmod(level.c_str(), 0777 | (made.st_mode & S_ISGID));
    } else if (errno != EEXIST && failure == 0) {
      failure = errno;
    }
  }
  return IsFolder(path) ? 0 : failure;
}

void MakeWritableAsItsFolder(const std::string& file) {
  std::filesystem::path folder = std::filesystem::path(file).parent_path();
  if (folder.empty()) folder = ".";
  struct stat folderStat {};
  if (::stat(folder.c_str(), &folderStat) != 0) return;
  ::chmod(file.c_str(), 0644 | (folderStat.st_mode & 0022));
}

namespace {

std::string TextOf(int code) {
  std::string text = ErrorText(code);
  text.pop_back();  // the line break
  return text;
}

}  // namespace

std::string FolderWriteError(const std::string& path) {
  int failure = MakeFolderPath(path);
  if (failure == 0) {
    // A file really made: permissions, a read-only mount and an immutable folder all show.
    std::string probe = path + "/.Vantorel-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
      return "";
    }
    failure = errno;
  }
  return TextOf(failure != 0 ? failure : ENOENT);
}

std::string FileWriteError(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return "";
  }
  return errno == ENOENT ? "" : TextOf(errno);
}

}  // namespace platform
