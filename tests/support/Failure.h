#pragma once
#include <source_location>
#include <sstream>
#include <string>

// How the fixtures that the tests and the benchmarks share tell of a failure, without
// depending on either framework: the tests' main has each one fail the running test;
// elsewhere it goes to the standard error. Told at the end of the statement:
//   Failure() << "the private scheduler did not start: " << output;
class Failure {
 public:
  using Teller = void (*)(const std::source_location& where, const std::string& message);
  // How every failure from now on is told; nullptr: on the standard error.
  static void SetTeller(Teller teller);

  explicit Failure(std::source_location where = std::source_location::current()) : where_(where) {}
  ~Failure();
  Failure(const Failure&) = delete;
  Failure& operator=(const Failure&) = delete;

  template <typename T>
  Failure& operator<<(const T& value) {
    message_ << value;
    return *this;
  }

 private:
  std::source_location where_;
  std::ostringstream message_;
};
