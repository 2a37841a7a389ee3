#pragma once
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

// Another connection's write of an integer value into a hive, held uncommitted: until it
// commits, readers still see the value as it was and every other writer waits. So a test can
// place that writer between another program's read and its write. The value must exist
// already; the connection goes by the hive's own tables (platform/registry/Registry.cpp).
class HeldHiveWrite {
 public:
  HeldHiveWrite(const std::string& hiveFile, const std::string& keyPath, const std::string& valueName,
                int32_t value);
  ~HeldHiveWrite();  // commits when that has not been done
  HeldHiveWrite(const HeldHiveWrite&) = delete;
  HeldHiveWrite& operator=(const HeldHiveWrite&) = delete;

  // Commits from a thread of its own once the delay has passed, so that the caller may block
  // meanwhile in a write of its own.
  void CommitAfter(std::chrono::milliseconds delay);

 private:
  void Commit();

  sqlite3* db_ = nullptr;
  std::thread committer_;
};
