/*
 * Opens a second connection to a hive database, takes the write lock with BEGIN IMMEDIATE and
 * updates one stored value without committing. The commit comes from a thread started by
 * CommitAfter, or else from the destructor. When that thread exists, the destructor joins it
 * instead of committing, and the connection is closed only after that.
 */
#include "support/HeldHiveWrite.h"

#include <gtest/gtest.h>

HeldHiveWrite::HeldHiveWrite(const std::string& hiveFile, const std::string& keyPath, const std::string& valueName,
                             int32_t value) {
  EXPECT_EQ(sqlite3_open_v2(hiveFile.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK) << hiveFile;
  // IMMEDIATE takes the write lock at once rather than at the first write, so every other writer
  // waits from here on.
  EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(db_,
                     "UPDATE reg_value SET type = 4, data = ?"
                     " WHERE key = (SELECT id FROM reg_key WHERE path = ?) AND name = ?",
                     -1, &update, nullptr);
  // The value is stored as four little-endian bytes; for example, 258 becomes 02 01 00 00.
  const auto bits = static_cast<uint32_t>(value);
  const unsigned char data[4] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                                 static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
  sqlite3_bind_blob(update, 1, data, 4, SQLITE_TRANSIENT);
  sqlite3_bind_text(update, 2, keyPath.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(update, 3, valueName.c_str(), -1, SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(update), SQLITE_DONE) << sqlite3_errmsg(db_);
  sqlite3_finalize(update);
  // Exactly one row must change; none means that the key path or the value name matched nothing.
  EXPECT_EQ(sqlite3_changes(db_), 1) << valueName << " is not stored under " << keyPath;
}

HeldHiveWrite::~HeldHiveWrite() {
  if (committer_.joinable()) {
    committer_.join();
  } else {
    Commit();
  }
  sqlite3_close_v2(db_);
}

void HeldHiveWrite::CommitAfter(std::chrono::milliseconds delay) {
  committer_ = std::thread([this, delay] {
    std::this_thread::sleep_for(delay);
    Commit();
  });
}

void HeldHiveWrite::Commit() {
  EXPECT_EQ(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
}
