// CPU cost of one performance sample, not counting its 200 ms measuring pause: the process
// CPU time (user + system) is what the benchmark reports, and a sleeping process uses none.
// A few hundred idle child processes stand in for a busy desktop's process list.

#include <benchmark/benchmark.h>

#include "engine/metrics_sample.h"
#include "platform/system_info.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

class IdleChildren {
public:
  explicit IdleChildren(int count) {
    for (int i = 0; i < count; ++i) {
      pid_t pid = ::fork();
      if (pid == 0) {
        // A program of its own, as on a desktop, rather than a copy of this one sharing its pages.
        ::execl("/bin/sleep", "sleep", "infinity", static_cast<char*>(nullptr));
        for (;;) ::pause();
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~IdleChildren() {
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }
  IdleChildren(const IdleChildren&) = delete;
  IdleChildren& operator=(const IdleChildren&) = delete;

private:
  std::vector<pid_t> pids_;
};

}  // namespace
#endif

static void BM_SampleMetrics(benchmark::State& state) {
#ifndef _WIN32
  IdleChildren children(static_cast<int>(state.range(0)));
#endif
  auto system = mervane_lib::platform::open_system_info();
  // The first call pays for one-time work (resolving library calls, first touches of memory);
  // a running agent pays it once, so it is left out of the figure.
  benchmark::DoNotOptimize(mervane_lib::engine::sample_metrics(*system));
  for (auto _ : state) benchmark::DoNotOptimize(mervane_lib::engine::sample_metrics(*system));
  state.counters["processes"] = static_cast<double>(system->processes().size());
}
// The argument is the number of extra idle processes started beside what already runs.
BENCHMARK(BM_SampleMetrics)->Arg(0)->Arg(200)->Arg(300)->MeasureProcessCPUTime()->UseRealTime()->Iterations(25)->Unit(benchmark::kMillisecond);
