/*
 * Tests for an existing folder and makes a folder path level by level.
 */
#include "platform/Folders.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace platform {

bool IsFolder(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(path, error);
}

void MakeFolderPath(const std::string& path) {
  std::filesystem::path level;
  for (const std::filesystem::path& part : std::filesystem::path(path)) {
    level /= part;
    // Empty parts, and levels that mkdir did not make because they exist or failed, are skipped;
    // only levels made here are chmodded.
    if (part.empty() || ::mkdir(level.c_str(), 0777) != 0) continue;
    ::chmod(level.c_str(), 0777);  // mkdir's mode has passed through the umask
  }
}

}  // namespace platform
