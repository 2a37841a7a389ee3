/*
 * Runs a private CUPS scheduler for one test through the private-cups shell script, and drives it
 * with the lp, lpadmin and cancel commands and with libcups. The constructor makes a temporary
 * folder, starts the script with the queues, passing the limits as environment variables, and then
 * points CUPS_SERVER and libcups at the folder's socket. The destructor stops the script, restores
 * CUPS_SERVER and removes the folder. Every word put into a command line goes through Quoted
 * first, and the job waits poll the scheduler every 50 ms over one connection.
 */
#include "support/CupsDaemon.h"

#include <cups/cups.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "platform/spooler/cups/Connection.h"
#include "platform/spooler/cups/Requests.h"
#include "support/Failure.h"

namespace {

// VANTOREL_SOURCE_DIR wins; otherwise three parent_path steps take this file's compile-time path,
// tests/support/CupsDaemon.cpp, up to the folder that holds tests and scripts.
std::string ScriptPath() {
  if (const char* source = std::getenv("VANTOREL_SOURCE_DIR")) {
    return std::string(source) + "/scripts/private-cups";
  }
  // Run outside ctest: the script sits beside this file's tree.
  return (std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "scripts" / "private-cups")
      .string();
}

// Runs a command through the shell; its exit status, its standard output into output.
int Run(const std::string& command, std::string* output) {
  // Standard error is merged into the pipe, so output also holds the error text that callers put
  // into Failure messages and that Print searches for "does not exist".
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  int status = pclose(pipe);
  if (output) *output = text;
  // A popen failure or a command ended by a signal both give -1, so callers that test for 0 treat
  // them as failures.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  // Each single quote becomes '\'' (close, escaped quote, reopen), so it's turns into 'it'\''s'
  // and the shell reads it as one word.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

CupsDaemon::CupsDaemon(const std::vector<std::string>& queues) : CupsDaemon(queues, Limits{}) {}

CupsDaemon::CupsDaemon(const std::vector<std::string>& queues, const Limits& limits) {
  // 0755, so that the scheduler's filters (user lp) can traverse it.
  std::string pattern = (std::filesystem::temp_directory_path() / "vantorel-cups-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the buffer itself; on failure folder_ stays empty, so the
  // destructor neither stops nor removes anything.
  if (mkdtemp(pattern.data()) == nullptr) {
    Failure() << "mkdtemp failed";
    return;
  }
  folder_ = pattern;
  std::filesystem::permissions(folder_, std::filesystem::perms(0755));

  std::string arguments = "start " + Quoted(folder_);
  for (const std::string& queue : queues) arguments += " " + Quoted(queue);
  // The variables are set in this process because the shell that popen starts inherits its
  // environment; they are removed again once the script has returned.
  setenv("PRIVATE_CUPS_OWNER_PID", std::to_string(getpid()).c_str(), 1);
  // An unset limit becomes an empty string and is not exported; a set 0 becomes "0" and is
  // exported, and a seconds value of 0.5 becomes "0.500000".
  auto text = [](const auto& value) { return value ? std::to_string(*value) : std::string(); };
  const std::pair<const char*, std::string> limitsByName[] = {{"PRIVATE_CUPS_MAX_EVENTS", text(limits.maxEvents)},
                                                                {"PRIVATE_CUPS_MAX_JOBS", text(limits.maxJobs)},
                                                                {"PRIVATE_CUPS_SECONDS_PER_JOB", text(limits.secondsPerJob)}};
  for (const auto& [name, value] : limitsByName) {
    if (!value.empty()) setenv(name, value.c_str(), 1);
  }
  std::string output;
  // With an output pointer given, Script records no Failure itself; the message below carries the
  // script's output instead.
  started_ = Script(arguments, &output);
  unsetenv("PRIVATE_CUPS_OWNER_PID");
  for (const auto& limit : limitsByName) unsetenv(limit.first);
  if (!started_) {
    Failure() << "the private scheduler did not start: " << output;
    return;
  }
  // The earlier value is kept, and hadServer_ tells an unset variable from an empty one, so the
  // destructor can restore either exactly.
  if (const char* old = std::getenv("CUPS_SERVER")) {
    hadServer_ = true;
    previousServer_ = old;
  }
  setenv("CUPS_SERVER", socket().c_str(), 1);
  cupsSetServer(socket().c_str());
}

CupsDaemon::~CupsDaemon() {
  // Stop runs whenever the folder exists, even if the start failed, so a half-started scheduler is
  // stopped as well.
  if (!folder_.empty()) Stop();
  if (started_) {
    if (hadServer_) {
      setenv("CUPS_SERVER", previousServer_.c_str(), 1);
    } else {
      unsetenv("CUPS_SERVER");
    }
    // Passing nullptr returns libcups to its default server.
    cupsSetServer(nullptr);
  }
  if (!folder_.empty()) {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove_all(folder_, ignored);
  }
}

spooler::cups::Endpoint CupsDaemon::endpoint() const {
  spooler::cups::Endpoint endpoint;
  endpoint.server = socket();
  endpoint.user = cupsUser();
  return endpoint;
}

bool CupsDaemon::Script(const std::string& arguments, std::string* output) {
  std::string text;
  bool ok = Run(Quoted(ScriptPath()) + " " + arguments, &text) == 0;
  if (output) *output = text;
  // Failure is recorded only when the caller takes no output; a caller that takes output reports
  // the failure itself.
  if (!ok && !output) Failure() << "private-cups " << arguments << ": " << text;
  return ok;
}

bool CupsDaemon::AddQueue(const std::string& name, Kind kind) {
  // Indexed by the enum's value, Counting 0, Slow 1, Failing 2, so this order must follow the
  // enum's order.
  const char* kinds[] = {"", " slow", " failing"};
  return Script("add-queue " + Quoted(folder_) + " " + Quoted(name) + kinds[static_cast<int>(kind)]);
}

bool CupsDaemon::Admin(const std::vector<std::string>& arguments) {
  std::string command = "lpadmin -h " + Quoted(socket());
  for (const std::string& argument : arguments) command += " " + Quoted(argument);
  std::string output;
  if (Run(command, &output) == 0) return true;
  Failure() << command << ": " << output;
  return false;
}

void CupsDaemon::HoldSlowJobs(bool hold) {
  // The gate is a file in the scheduler's folder: writing one newline creates it, and removing it
  // opens the gate.
  std::string gate = folder_ + "/slow.hold";
  if (hold) {
    std::ofstream(gate).put('\n');
  } else {
    std::filesystem::remove(gate);
  }
}

int CupsDaemon::Print(const std::string& queue, const std::string& file, const std::vector<std::string>& arguments) {
  std::string command = "lp -h " + Quoted(socket()) + " -d " + Quoted(queue);
  for (const std::string& argument : arguments) command += " " + Quoted(argument);
  command += " " + Quoted(file);
  std::string output;
  // Right after a restart on a loaded machine, lp can fail to find the queue before the
  // scheduler has taken it back (no job is made then): it tries again a few times, as
  // private-cups does with lpadmin.
  int status = Run(command, &output);
  // Only a "does not exist" failure is retried, at most four more times, after 200, 400, 600 and
  // 800 ms, so 2 s in all.
  for (int attempt = 1; status != 0 && attempt < 5 && output.find("does not exist") != std::string::npos; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
    status = Run(command, &output);
  }
  if (status != 0) {
    Failure() << command << ": " << output;
    return 0;
  }
  std::smatch match;
  // For lp output such as "request id is Q1-42 (1 file(s))" the greedy .* reaches the last hyphen
  // before digits and a space, so match[1] is "42" even for a queue name that holds hyphens.
  if (!std::regex_search(output, match, std::regex("request id is .*-([0-9]+) "))) {
    Failure() << "no job id in: " << output;
    return 0;
  }
  return std::stoi(match[1]);
}

std::vector<CupsDaemon::Submitted> CupsDaemon::PrintAtOnce(const std::vector<Batch>& batches) {
  std::vector<std::vector<Submitted>> taken(batches.size());
  std::vector<std::string> failures(batches.size());
  // Each thread writes only its own taken[b] and failures[b], so no lock is needed; the results
  // are merged in batch order after every join.
  auto submit = [&](size_t b) {
    const Batch& batch = batches[b];
    // Port 0 with the socket path as host; blocking, with a 30 s time-out.
    http_t* http = httpConnect2(socket().c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000,
                                nullptr);
    if (http == nullptr) {
      failures[b] = "no connection";
      return;
    }
    for (int i = 1; i <= batch.jobs; ++i) {
      // With copiesEvery 3, jobs 3, 6, 9, ... ask for two copies; with 0 the first test is false
      // and every job asks for one.
      int copies = batch.copiesEvery > 0 && i % batch.copiesEvery == 0 ? 2 : 1;
      cups_option_t* options = nullptr;
      int count = cupsAddOption("copies", std::to_string(copies).c_str(), 0, &options);
      // "load" is the job title; an id of 0 means the scheduler did not take the job.
      int id = cupsPrintFile2(http, batch.queue.c_str(), batch.file.c_str(), "load", count, options);
      cupsFreeOptions(count, options);
      if (id > 0) {
        taken[b].push_back({id, batch.queue, copies});
      } else if (failures[b].empty()) {
        // Only a batch's first error is kept, and the batch's later jobs are still submitted.
        failures[b] = cupsLastErrorString();
      }
    }
    httpClose(http);
  };
  std::vector<std::thread> submitters;
  for (size_t b = 0; b < batches.size(); ++b) submitters.emplace_back(submit, b);
  for (std::thread& submitter : submitters) submitter.join();
  std::vector<Submitted> all;
  for (size_t b = 0; b < batches.size(); ++b) {
    if (!failures[b].empty()) Failure() << batches[b].queue << ": " << failures[b];
    all.insert(all.end(), taken[b].begin(), taken[b].end());
  }
  return all;
}

bool CupsDaemon::Cancel(int jobId) {
  return Run("cancel -h " + Quoted(socket()) + " " + std::to_string(jobId), nullptr) == 0;
}

bool CupsDaemon::CancelAll(const std::string& queue) {
  return Run("cancel -h " + Quoted(socket()) + " -a " + Quoted(queue), nullptr) == 0;
}

bool CupsDaemon::Release(int jobId) {
  // lp -i with -H resume releases a held job.
  return Run("lp -h " + Quoted(socket()) + " -i " + std::to_string(jobId) + " -H resume", nullptr) == 0;
}

bool CupsDaemon::WaitForJobState(int jobId, int state, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  spooler::cups::Connection connection(endpoint());
  // Holds the state last read, 0 if no read succeeded, only for the failure message.
  int last = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    spooler::cups::JobFacts facts;
    if (spooler::cups::ReadJob(connection, jobId, facts) == spooler::cups::ReadResult::Read) {
      last = facts.state;
      // kAnyFinished (-1) matches any finished state; a read that does not succeed is simply tried
      // again until the deadline.
      if (facts.state == state || (state == kAnyFinished && spooler::cups::IsFinished(facts.state))) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Failure() << "job " << jobId << " is in state " << last << ", not " << state;
  return false;
}

bool CupsDaemon::WaitForAllToEnd(const std::vector<Submitted>& jobs, std::chrono::milliseconds stalled) {
  std::vector<int> ids;
  for (const Submitted& job : jobs) ids.push_back(job.id);
  // A queue prints its jobs in the order they came: the lowest job that has not ended tells
  // how far the scheduler is, at one request a look.
  std::sort(ids.begin(), ids.end());
  spooler::cups::Connection connection(endpoint());
  auto lastProgress = std::chrono::steady_clock::now();
  size_t next = 0;
  while (next < ids.size()) {
    spooler::cups::JobFacts facts;
    spooler::cups::ReadResult read = spooler::cups::ReadJob(connection, ids[next], facts);
    // A job the scheduler no longer knows counts as ended, as a finished one does.
    if (read == spooler::cups::ReadResult::NotFound ||
        (read == spooler::cups::ReadResult::Read && spooler::cups::IsFinished(facts.state))) {
      ++next;
      // The stall clock restarts at every ended job, so 100 jobs of one second each pass with a 60
      // s stall limit, although they take 100 s in all.
      lastProgress = std::chrono::steady_clock::now();
      continue;
    }
    if (std::chrono::steady_clock::now() - lastProgress > stalled) {
      Failure() << "the scheduler ended no job for " << stalled.count() << " ms; " << ids.size() - next
                    << " of " << ids.size() << " have not ended, the first of them " << ids[next];
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

bool CupsDaemon::Restart() { return Script("restart " + Quoted(folder_)); }

bool CupsDaemon::Stop() { return Script("stop " + Quoted(folder_)); }

bool CupsDaemon::WritePdf(const std::string& path, int pages) {
  // The PostScript loop runs from 1 to pages and writes "Page n" on each page, using cvs to turn
  // the loop counter into text.
  std::string program = "1 1 " + std::to_string(pages) +
                        " { /Helvetica findfont 36 scalefont setfont 72 600 moveto (Page ) show "
                        "3 string cvs show showpage } for";
  return Run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=" + Quoted(path) + " -c " +
                 Quoted(program),
             nullptr) == 0;
}

bool CupsDaemon::WritePostScript(const std::string& path, int pages) {
  // Page comments are what the scheduler's filters count.
  std::string text = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) + "\n%%EndComments\n";
  // Each page gets a %%Page: comment whose label and ordinal are both its number.
  for (int page = 1; page <= pages; ++page) {
    text += "%%Page: " + std::to_string(page) + " " + std::to_string(page) + "\nshowpage\n";
  }
  return WriteText(path, text + "%%EOF\n");
}

bool CupsDaemon::WriteText(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
  // The stream's state after the write: false if the file could not be opened or written.
  return static_cast<bool>(file);
}
