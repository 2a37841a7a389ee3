#pragma once
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

// Text that lives as long as the test program: what the names of a record made in a test,
// which are views, look at.
inline std::string_view KeptText(std::string text) {
  static std::mutex mutex;
  static std::deque<std::string> kept;
  const std::lock_guard lock(mutex);
  return kept.emplace_back(std::move(text));
}
