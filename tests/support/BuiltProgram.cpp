/*
 * Starts one of the project's built programs as a child process with the given environment, its
 * output passed straight through to this process's own channels, and kills it in the destructor if
 * it still runs. WaitForExit turns a signal-ended run into -1 and a time-out into nothing.
 */
#include "support/BuiltProgram.h"

#include <cstdlib>

#include "support/Failure.h"

BuiltProgram::BuiltProgram(const std::string& name, const QProcessEnvironment& environment) {
  process_.setProcessEnvironment(environment);
  process_.setProcessChannelMode(QProcess::ForwardedChannels);
  process_.start(QString::fromStdString(PathOf(name)), {});
  if (!process_.waitForStarted(10000)) Failure() << name << ": " << process_.errorString().toStdString();
}

// The kill is followed by a bounded wait, so the destructor returns within about ten seconds.
BuiltProgram::~BuiltProgram() {
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(10000);
  }
}

std::string BuiltProgram::PathOf(const std::string& name) {
  const char* build = std::getenv("VANTOREL_BUILD_DIR");
  return std::string(build != nullptr ? build : ".") + "/" + name;
}

bool BuiltProgram::Running() { return process_.state() == QProcess::Running; }

std::optional<int> BuiltProgram::WaitForExit(std::chrono::milliseconds timeout) {
  if (!process_.waitForFinished(static_cast<int>(timeout.count()))) return std::nullopt;
  // A crash or kill gives -1, so it can never equal a real exit code of 0.
  if (process_.exitStatus() != QProcess::NormalExit) return -1;
  return process_.exitCode();
}
