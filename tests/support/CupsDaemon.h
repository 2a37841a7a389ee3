#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/spooler/cups/Endpoint.h"

// A private CUPS scheduler for one test, through scripts/private-cups: its own folder,
// configuration, spool and unix socket, so tests running side by side never meet. While it
// lives, CUPS_SERVER (and the constructing thread's libcups) point at it. The destructor
// stops it and removes its folder; should the test process die, the script's babysitter
// stops it.
class CupsDaemon {
 public:
  // The scheduler's own limits; unset, its defaults.
  struct Limits {
    std::optional<int> maxEvents;  // events kept per subscription: a few make gaps
    std::optional<int> maxJobs;    // jobs kept, history included; 0 for no limit
    // The time every queue's device takes for each job: a scheduler that falls behind.
    std::optional<double> secondsPerJob = std::nullopt;
  };

  // Starts the scheduler with the given page-counting virtual printers. A failure to start
  // fails the test (started() is then false).
  explicit CupsDaemon(const std::vector<std::string>& queues = {});
  CupsDaemon(const std::vector<std::string>& queues, const Limits& limits);
  ~CupsDaemon();
  CupsDaemon(const CupsDaemon&) = delete;
  CupsDaemon& operator=(const CupsDaemon&) = delete;

  bool started() const { return started_; }
  const std::string& folder() const { return folder_; }
  std::string socket() const { return folder_ + "/cups.sock"; }
  // The scheduler as the back-end addresses it, as this process's user.
  spooler::cups::Endpoint endpoint() const;

  // A slow queue's jobs stay processing while held; a failing queue aborts every job.
  enum class Kind { Counting, Slow, Failing };
  bool AddQueue(const std::string& name, Kind kind = Kind::Counting);
  void HoldSlowJobs(bool hold);
  // Runs lpadmin on this scheduler with the arguments (-p NAME -v URI ..., -x NAME).
  bool Admin(const std::vector<std::string>& arguments);

  // Prints a file with lp and the given extra arguments (-n 2, -U alice, -H hold, ...);
  // the job id, or 0 when lp fails.
  int Print(const std::string& queue, const std::string& file, const std::vector<std::string>& arguments = {});
  // Many jobs at once, as from one submitting process per batch: each batch has a thread
  // and a connection of its own and prints its file that many times; every copiesEvery-th
  // job of a batch asks for two copies (0: none does). The jobs the scheduler took.
  struct Batch {
    std::string queue;
    std::string file;
    int jobs = 0;
    int copiesEvery = 0;
  };
  struct Submitted {
    int id = 0;
    std::string queue;
    int copies = 1;
  };
  std::vector<Submitted> PrintAtOnce(const std::vector<Batch>& batches);
  bool Cancel(int jobId);
  bool CancelAll(const std::string& queue);
  bool Release(int jobId);
  // Waits until the job is in the IPP job state (or any finished state, with kAnyFinished).
  static constexpr int kAnyFinished = -1;
  bool WaitForJobState(int jobId, int state, std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Waits until every job has ended, for as long as the scheduler keeps ending them: a
  // scheduler slower than this machine's gets the time it needs. Fails when none has ended
  // for the given time.
  bool WaitForAllToEnd(const std::vector<Submitted>& jobs, std::chrono::milliseconds stalled = std::chrono::seconds(60));
  // A clean restart: SIGTERM, then a new scheduler on the same folder.
  bool Restart();
  bool Stop();

  // Test documents: a PDF of the given pages (made with gs), a text file of one page, a
  // PostScript file of the given pages that the scheduler prints fastest.
  static bool WritePdf(const std::string& path, int pages);
  static bool WritePostScript(const std::string& path, int pages);
  static bool WriteText(const std::string& path, const std::string& text);

 private:
  bool Script(const std::string& arguments, std::string* output = nullptr);

  std::string folder_;
  std::string previousServer_;
  bool hadServer_ = false;
  bool started_ = false;
};
