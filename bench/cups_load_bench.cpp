// The monitor on a private scheduler under a load at full size: 8 printers, 8,000 short jobs
// (two pages of PostScript, every third job with two copies) submitted at once by 8
// submitters, each a thread with a connection of its own. The scheduler keeps every job, and
// its default number of events per subscription (100, so the event pump meets gaps while
// the jobs arrive) or, in the second run, 10 (gaps all the time).
//   seconds             from the first submission to the last line
//   recorded/s          jobs recorded a second over that time
//   scheduler/s         the scheduler's own rate: jobs ended a second, from the first
//                       submission to the latest end in its job history
//   behind_s            from the latest end to the last line (whole seconds)
//   lines, missing, twice, miscounted
//                       what the data file holds: lines, jobs without a line, jobs with more
//                       than one, lines whose counts are not what the scheduler counted
//   total_is_sum        1 when the user's "PagesPrinted" equals the sum of the lines
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "platform/spooler/cups/Requests.h"
#include "shared/dmRegistry.h"
#include "tests/cups/MonitorOnScheduler.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void ManyJobsAtOnce(benchmark::State& state) {
  const int printers = static_cast<int>(state.range(0));
  const int jobsPerPrinter = static_cast<int>(state.range(1));
  CupsDaemon::Limits limits{.maxEvents = std::nullopt, .maxJobs = 0};
  if (state.range(2) > 0) limits.maxEvents = static_cast<int>(state.range(2));
  const std::vector<std::string> queues = MonitorOnScheduler::QueueNames("load", printers);
  for (auto _ : state) {
    MonitorOnScheduler monitor(queues, false, limits);
    std::string document = monitor.root / "two.ps";
    if (!monitor.started() || monitor.form->printerCount != printers || !CupsDaemon::WritePostScript(document, 2)) {
      state.SkipWithError("no private scheduler");
      return;
    }
    std::vector<CupsDaemon::Batch> batches;
    for (const std::string& queue : queues) batches.push_back({queue, document, jobsPerPrinter, 3});

    const time_t firstSubmission = std::time(nullptr);
    const Clock::time_point start = Clock::now();
    std::vector<CupsDaemon::Submitted> submitted = monitor.daemon.PrintAtOnce(batches);

    // Until every job has ended and no line has come for a while.
    spooler::cups::Connection connection(monitor.daemon.endpoint());
    size_t lines = 0;
    Clock::time_point lastLine = start;
    time_t lastLineAt = firstSubmission;
    MonitorOnScheduler::WaitUntil(
        [&] {
          size_t now = MonitorOnScheduler::Lines(monitor.DataPath()).size();
          if (now != lines) {
            lines = now;
            lastLine = Clock::now();
            lastLineAt = std::time(nullptr);
          }
          std::vector<spooler::cups::JobFacts> queued;
          return lines >= submitted.size() ||
                 (spooler::cups::ListQueuedJobs(connection, queued) && queued.empty() &&
                  Clock::now() - lastLine > std::chrono::seconds(5));
        },
        std::chrono::minutes(20), std::chrono::milliseconds(50));
    const double seconds = Seconds(lastLine - start);

    std::vector<spooler::cups::JobFacts> ended;
    spooler::cups::ListEndedJobs(connection, 0, ended);
    std::map<int, int> counted;
    time_t latestEnd = firstSubmission;
    for (const auto& job : ended) {
      counted[job.id] = job.impressionsCompleted.value_or(-1);
      latestEnd = std::max(latestEnd, job.completedAt);
    }
    std::map<int, int> linesOf;
    int miscounted = 0;
    int64_t sum = 0;
    for (const std::string& line : MonitorOnScheduler::Lines(monitor.DataPath())) {
      auto fields = MonitorOnScheduler::Fields(line);
      if (!fields) {
        ++miscounted;
        continue;
      }
      ++linesOf[fields->jobId];
      if (fields->printed != counted[fields->jobId] || fields->pages != fields->printed) ++miscounted;
      sum += fields->printed;
    }
    int missing = 0, twice = 0;
    for (const auto& job : submitted) {
      if (linesOf[job.id] == 0) ++missing;
      if (linesOf[job.id] > 1) ++twice;
    }
    const int32_t total = monitor.form->registry->ReadInteger(platform::HKEY_CURRENT_USER, kUserKey, "PagesPrinted");

    state.SetIterationTime(seconds);
    state.counters["jobs"] = static_cast<double>(submitted.size());
    state.counters["seconds"] = seconds;
    state.counters["recorded/s"] = static_cast<double>(lines) / seconds;
    state.counters["scheduler/s"] =
        static_cast<double>(ended.size()) / static_cast<double>(latestEnd - firstSubmission);
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["behind_s"] = static_cast<double>(lastLineAt - latestEnd);
    state.counters["missing"] = missing;
    state.counters["twice"] = twice;
    state.counters["miscounted"] = miscounted;
    state.counters["total_is_sum"] = total == sum ? 1 : 0;
  }
}
// Printers, jobs a printer, events the scheduler keeps per subscription (0: its default).
BENCHMARK(ManyJobsAtOnce)
    ->Args({8, 1000, 0})
    ->Args({8, 1000, 10})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
