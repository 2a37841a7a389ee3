#pragma once
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <optional>
#include <string>

// One of the project's built programs (in VANTOREL_BUILD_DIR), run as a process of its own
// with this process's environment (the test's root and scheduler) unless another is given.
// Killed at the end of the test if it is still running.
class BuiltProgram {
 public:
  explicit BuiltProgram(const std::string& name,
                        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
  ~BuiltProgram();
  BuiltProgram(const BuiltProgram&) = delete;
  BuiltProgram& operator=(const BuiltProgram&) = delete;

  // The built program's path.
  static std::string PathOf(const std::string& name);

  bool Running();
  // The exit code once the program has ended within the time-out (-1 when a signal ended it);
  // nothing if it has not.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  QProcess process_;
};
