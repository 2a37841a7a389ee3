#pragma once
#include <string>

// A private VANTOREL_ROOT for one test: a fresh folder, set in the environment for the
// test's life and removed afterwards, so that hives, data folders and locks of tests
// never meet.
class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& path() const { return path_; }
  // A path below the root.
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
  std::string previous_;
  bool hadPrevious_ = false;
};
