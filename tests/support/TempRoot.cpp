/*
 * Creates a uniquely named temporary folder and points the root environment variable at it. On
 * destruction it restores the earlier value, or unsets the variable, before removing the folder.
 */
#include "support/TempRoot.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

TempRoot::TempRoot() {
  // 0755 so that daemons running as another user (cupsd's lp) can traverse it.
  std::string pattern = (std::filesystem::temp_directory_path() / "vantorel-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, which is why the pattern has to be a writable string.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  std::filesystem::permissions(path_, std::filesystem::perms(0755));
  if (const char* old = std::getenv("VANTOREL_ROOT")) {
    hadPrevious_ = true;
    previous_ = old;
  }
  setenv("VANTOREL_ROOT", path_.c_str(), 1);
}

TempRoot::~TempRoot() {
  if (hadPrevious_) {
    setenv("VANTOREL_ROOT", previous_.c_str(), 1);
  } else {
    unsetenv("VANTOREL_ROOT");
  }
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}
