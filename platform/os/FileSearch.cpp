/*
 * Lists a folder with std::filesystem, filters names with fnmatch, keeps only regular files and
 * sorts the result.
 */
#include "platform/os/FileSearch.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace platform {

std::vector<std::string> FindFiles(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> names;
  std::error_code error;
  // Errors come back as codes, not exceptions: a failed open or step ends the loop, and the names
  // found so far are returned.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (::fnmatch(pattern.c_str(), name.c_str(), 0) != 0) continue;
    std::error_code typeError;
    // A file whose type cannot be read is left out.
    if (it->is_regular_file(typeError)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace platform
