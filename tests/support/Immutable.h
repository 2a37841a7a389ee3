#pragma once
#include <string>

// An immutable file or folder cannot be written, replaced or removed, even by root; gone
// again with the guard. Setting the flag needs root and a file system that has it.
class Immutable {
 public:
  explicit Immutable(const std::string& path);
  ~Immutable();
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  bool done() const { return done_; }

 private:
  bool SetFlag(bool on);

  std::string path_;
  bool done_ = false;
};
