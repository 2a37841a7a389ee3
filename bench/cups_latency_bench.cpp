// The monitor on a private CUPS scheduler, started as the program starts it:
//   CompletionToLine  the time from a job's end (the moment the scheduler reports it
//                     completed) to its line in the data file;
//   IdleWatching/16   with 16 queues watched and nothing printed: the monitor's and the
//                     scheduler's share of one core, and the scheduler's requests per second
//                     (counted in its access log).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchMain.h"
#include "platform/spooler/cups/Requests.h"
#include "tests/cups/MonitorOnScheduler.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void CompletionToLine(benchmark::State& state) {
  MonitorOnScheduler monitor(MonitorOnScheduler::QueueNames("queue", 1), false);
  std::string text = monitor.root / "one.txt";
  if (!monitor.started() || !CupsDaemon::WriteText(text, "one page\n")) {
    state.SkipWithError("no private scheduler");
    return;
  }
  spooler::cups::Connection connection(monitor.daemon.endpoint());
  size_t lines = 0;
  double slowest = 0;
  for (auto _ : state) {
    int job = monitor.daemon.Print("queue1", text);
    // The job's end as closely as the scheduler can be asked for it.
    auto finished = [&] {
      spooler::cups::JobFacts facts;
      return spooler::cups::ReadJob(connection, job, facts) == spooler::cups::ReadResult::Read &&
             spooler::cups::IsFinished(facts.state);
    };
    bool ended = MonitorOnScheduler::WaitUntil(finished, std::chrono::seconds(60), std::chrono::milliseconds(1));
    Clock::time_point end = Clock::now();
    bool written = MonitorOnScheduler::WaitUntil(
        [&] { return MonitorOnScheduler::Lines(monitor.DataPath()).size() > lines; }, std::chrono::seconds(60),
        std::chrono::milliseconds(1));
    if (!ended || !written) {
      state.SkipWithError("the job was not recorded");
      return;
    }
    double latency = Seconds(Clock::now() - end);
    state.SetIterationTime(latency);
    slowest = std::max(slowest, latency);
    ++lines;
  }
  state.counters["slowest_ms"] = 1000.0 * slowest;
}
BENCHMARK(CompletionToLine)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// CPU seconds (user and system) of a process, from /proc.
// The scheduler's time on a processor, from the kernel's own nanosecond count (the clock
// ticks of /proc/PID/stat are too coarse for an idle process). cupsd has one thread.
double ProcessCpuSeconds(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/schedstat");
  double nanoseconds = 0;
  in >> nanoseconds;
  return nanoseconds / 1e9;
}

double OwnCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

size_t CountLines(const std::string& path) { return MonitorOnScheduler::Lines(path).size(); }

void IdleWatching(benchmark::State& state) {
  const int queues = static_cast<int>(state.range(0));
  MonitorOnScheduler monitor(MonitorOnScheduler::QueueNames("queue", queues), false);
  if (!monitor.started() || monitor.form->printerCount != queues) {
    state.SkipWithError("no private scheduler");
    return;
  }
  std::string pid;
  std::ifstream(monitor.daemon.folder() + "/cupsd.pid") >> pid;
  std::string accessLog = monitor.daemon.folder() + "/log/access_log";
  std::this_thread::sleep_for(std::chrono::seconds(2));  // past the start-up
  const auto window = std::chrono::seconds(20);
  for (auto _ : state) {
    double ownBefore = OwnCpuSeconds(), schedulerBefore = ProcessCpuSeconds(pid);
    size_t requestsBefore = CountLines(accessLog);
    Clock::time_point start = Clock::now();
    // The main thread idles as the monitor's does: in its event loop, which wakes for the
    // status poll.
    QEventLoop idle;
    QTimer::singleShot(window, &idle, &QEventLoop::quit);
    idle.exec();
    double wall = Seconds(Clock::now() - start);
    state.SetIterationTime(wall);
    state.counters["monitor_cpu_%"] = 100.0 * (OwnCpuSeconds() - ownBefore) / wall;
    state.counters["cupsd_cpu_%"] = 100.0 * (ProcessCpuSeconds(pid) - schedulerBefore) / wall;
    state.counters["requests/s"] = static_cast<double>(CountLines(accessLog) - requestsBefore) / wall;
  }
}
BENCHMARK(IdleWatching)->Arg(1)->Arg(16)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

// The benchmarks are registered with BENCHMARK above.
void bench::Run() { bench::RunBenchmarks(); }
