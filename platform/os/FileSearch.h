#pragma once
#include <string>
#include <vector>

namespace platform {

// The names of the folder's regular files that match the shell pattern (letter case
// counting), in byte order, so that every pass over a folder meets its files in the same
// order. Empty when the folder does not exist or cannot be read.
std::vector<std::string> FindFiles(const std::string& folder, const std::string& pattern);

}  // namespace platform
