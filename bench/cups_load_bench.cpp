// The monitor on a private scheduler under a load at full size: 8 printers and thousands of
// short jobs (two pages, every third job with two copies) submitted at once by 8 submitters,
// each a thread with a connection of its own. The scheduler keeps every job, and its default
// number of events per subscription (100, so the event pump meets gaps while the jobs
// arrive) or 10 (gaps all the time). The jobs are PostScript, which the scheduler passes on
// at once, or PDF through the real filter chain (Ghostscript), which makes the scheduler fall
// behind so that thousands of jobs wait unfinished while the pump catches up again and
// again. The same load without the monitor gives the scheduler's own pace.
//   seconds             from the first submission to the last line (or the latest end
//                       without the monitor)
//   recorded/s          jobs recorded a second over that time
//   scheduler/s         the scheduler's own rate: jobs ended a second, from the first
//                       submission to the latest end in its job history
//   waiting_max         the most unfinished jobs seen at once
//   behind_s            from the latest end to the last line (whole seconds)
//   lines, missing, twice, miscounted, negative
//                       what the data file holds: lines, jobs without a line, jobs with more
//                       than one, lines whose counts are not what the scheduler counted,
//                       lines with a count below 0
//   total_is_sum        1 when the user's "PagesPrinted" equals the sum of the lines
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchMain.h"
#include "platform/registry/Registry.h"
#include "platform/spooler/cups/Requests.h"
#include "shared/dmRegistry.h"
#include "tests/cups/MonitorOnScheduler.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

enum Document { kPostScript = 0, kPdf = 1 };

// Counts the unfinished jobs now and then while the load runs, on a connection of its own.
class WaitingJobs {
 public:
  explicit WaitingJobs(const spooler::cups::Endpoint& endpoint)
      : thread_([this, endpoint] {
          spooler::cups::Connection connection(endpoint);
          while (!done_) {
            std::vector<spooler::cups::JobFacts> queued;
            if (spooler::cups::ListQueuedJobs(connection, queued)) {
              most_ = std::max(most_.load(), static_cast<int>(queued.size()));
            }
            std::this_thread::sleep_for(std::chrono::seconds(1));
          }
        }) {}
  ~WaitingJobs() {
    done_ = true;
    thread_.join();
  }
  int most() const { return most_; }

 private:
  std::atomic<bool> done_{false};
  std::atomic<int> most_{0};
  std::thread thread_;
};

void ManyJobsAtOnce(benchmark::State& state) {
  const int printers = static_cast<int>(state.range(0));
  const int jobsPerPrinter = static_cast<int>(state.range(1));
  const auto document = static_cast<Document>(state.range(3));
  const bool withMonitor = state.range(4) != 0;
  CupsDaemon::Limits limits{.maxEvents = std::nullopt, .maxJobs = 0};
  if (state.range(2) > 0) limits.maxEvents = static_cast<int>(state.range(2));
  const std::vector<std::string> queues = MonitorOnScheduler::QueueNames("load", printers);
  for (auto _ : state) {
    // Without the monitor, the same scheduler and queues, and no printer watched.
    MonitorOnScheduler monitor(withMonitor ? queues : std::vector<std::string>{}, false, limits);
    for (size_t i = 0; !withMonitor && i < queues.size(); ++i) monitor.daemon.AddQueue(queues[i]);
    std::string file = monitor.root / (document == kPdf ? "two.pdf" : "two.ps");
    const bool written =
        document == kPdf ? CupsDaemon::WritePdf(file, 2) : CupsDaemon::WritePostScript(file, 2);
    if (!monitor.started() || (withMonitor && monitor.form->printerCount != printers) || !written) {
      state.SkipWithError("no private scheduler");
      return;
    }
    std::vector<CupsDaemon::Batch> batches;
    for (const std::string& queue : queues) batches.push_back({queue, file, jobsPerPrinter, 3});

    const time_t firstSubmission = std::time(nullptr);
    const Clock::time_point start = Clock::now();
    auto waiting = std::make_unique<WaitingJobs>(monitor.daemon.endpoint());
    std::vector<CupsDaemon::Submitted> submitted = monitor.daemon.PrintAtOnce(batches);

    // Until every job has a line, or every job has ended and no line has come for a while.
    spooler::cups::Connection connection(monitor.daemon.endpoint());
    size_t lines = 0;
    Clock::time_point last = start;
    time_t lastLineAt = firstSubmission;
    MonitorOnScheduler::WaitUntil(
        [&] {
          if (withMonitor) {
            size_t now = MonitorOnScheduler::Lines(monitor.DataPath()).size();
            if (now != lines) {
              lines = now;
              last = Clock::now();
              lastLineAt = std::time(nullptr);
            }
            if (lines >= submitted.size()) return true;
          }
          std::vector<spooler::cups::JobFacts> queued;
          if (!spooler::cups::ListQueuedJobs(connection, queued) || !queued.empty()) return false;
          if (!withMonitor) last = Clock::now();
          return !withMonitor || Clock::now() - last > std::chrono::seconds(10);
        },
        std::chrono::minutes(30), std::chrono::milliseconds(200));
    const int waitingMost = waiting->most();
    waiting.reset();
    const double seconds = Seconds(last - start);

    std::vector<spooler::cups::JobFacts> ended;
    spooler::cups::ListEndedJobs(connection, 0, ended);
    std::map<int, int> counted;
    time_t latestEnd = firstSubmission;
    for (const auto& job : ended) {
      counted[job.id] = job.impressionsCompleted.value_or(-1);
      latestEnd = std::max(latestEnd, job.completedAt);
    }
    state.SetIterationTime(seconds);
    state.counters["jobs"] = static_cast<double>(submitted.size());
    state.counters["seconds"] = seconds;
    state.counters["scheduler/s"] =
        static_cast<double>(ended.size()) / static_cast<double>(std::max<time_t>(latestEnd - firstSubmission, 1));
    state.counters["waiting_max"] = waitingMost;
    if (!withMonitor) continue;

    std::map<int, int> linesOf;
    int miscounted = 0, negative = 0;
    int64_t sum = 0;
    for (const std::string& line : MonitorOnScheduler::Lines(monitor.DataPath())) {
      auto fields = MonitorOnScheduler::Fields(line);
      if (!fields) {
        ++miscounted;
        continue;
      }
      ++linesOf[fields->jobId];
      if (fields->printed != counted[fields->jobId] || fields->pages != fields->printed) ++miscounted;
      if (fields->printed < 0 || fields->pages < 0) ++negative;
      sum += fields->printed;
    }
    int missing = 0, twice = 0;
    for (const auto& job : submitted) {
      if (linesOf[job.id] == 0) ++missing;
      if (linesOf[job.id] > 1) ++twice;
    }
    const int32_t total = monitor.form->registry->ReadInteger(platform::HKEY_CURRENT_USER, kUserKey, "PagesPrinted");
    state.counters["recorded/s"] = static_cast<double>(lines) / seconds;
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["behind_s"] = static_cast<double>(lastLineAt - latestEnd);
    state.counters["missing"] = missing;
    state.counters["twice"] = twice;
    state.counters["miscounted"] = miscounted;
    state.counters["negative"] = negative;
    state.counters["total_is_sum"] = total == sum ? 1 : 0;
  }
}
// Printers, jobs a printer, events the scheduler keeps per subscription (0: its default),
// the document (0 PostScript, 1 PDF through the filters), with the monitor (1) or without.
BENCHMARK(ManyJobsAtOnce)
    ->ArgNames({"printers", "jobs", "events", "pdf", "monitor"})
    ->Args({8, 1000, 0, kPostScript, 1})
    ->Args({8, 1000, 10, kPostScript, 1})
    ->Args({8, 500, 10, kPdf, 1})
    ->Args({8, 500, 10, kPdf, 0})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

// The benchmarks are registered with BENCHMARK above.
void bench::Run() { bench::RunBenchmarks(); }
