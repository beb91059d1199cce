// One file-log collector pass over 32 MiB appended to a watched file, against grep counting
// the same lines (`grep -ciE 'error|fail|fatal'`) and `wc -l` over the same bytes, in one run.
// The programs' own CPU time (user + system, from their resource use) is the counter child_cpu;
// bench/file_log_vs_grep.py runs this in rounds and gives the ratios.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "collectors/filelog/collector.h"
#include "engine/collector_positions.h"
#include "platform/process.h"
#include "playbooks/loader.h"
#include "store/store.h"
#include "../tests/support/temp_dir.h"
#include "mixed_log_lines.h"

namespace {

using namespace mervane_lib;

const std::string& burst() {
  // Just under the collector's 32 MiB size limit, with the file's first line.
  static const std::string text = mervane_bench::mixed_log_lines((32u << 20) - 4096);
  return text;
}

void BM_CollectorPassOver32MiB(benchmark::State& state) {
  test_support::TempDir tmp("mervane-bench-");
  auto store = store::Store::open(tmp.file("data/mervane.db"));
  const std::string log = tmp.write("app.log", "start\n");
  const auto cursors = engine::file_cursor_reader(*store);
  const auto playbooks = playbooks::process_playbook_source();
  // The first pass only measures.
  for (const auto& batch : collectors::filelog::collect_file_log_findings(cursors, {log}, {}, playbooks))
    (void)engine::store_file_cursor(*store, batch);
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(log, std::ios::binary | std::ios::trunc) << "start\n" << burst();
    (void)store->set_file_cursor(log, 6, std::nullopt);
    state.ResumeTiming();
    auto findings = collectors::filelog::collect_file_log_findings(cursors, {log}, {}, playbooks);
    benchmark::DoNotOptimize(findings);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * burst().size()));
}
BENCHMARK(BM_CollectorPassOver32MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// CPU time of the waited-for children so far, in seconds (0 where it cannot be read).
double children_cpu_seconds() {
#ifndef _WIN32
  rusage u{};
  if (getrusage(RUSAGE_CHILDREN, &u) != 0) return 0;
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
#else
  return 0;
#endif
}

void run_over_burst(benchmark::State& state, const std::string& program, const std::vector<std::string>& args) {
  test_support::TempDir tmp("mervane-bench-");
  std::vector<std::string> with_file = args;
  with_file.push_back(tmp.write("app.log", burst()));
  const double cpu_before = children_cpu_seconds();
  for (auto _ : state) {
    auto run = platform::run_captured(program, with_file);
    benchmark::DoNotOptimize(run);
  }
  state.counters["child_cpu"] = benchmark::Counter(children_cpu_seconds() - cpu_before, benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * burst().size()));
}

void BM_GrepOver32MiB(benchmark::State& state) { run_over_burst(state, "grep", {"-ciE", "error|fail|fatal"}); }
BENCHMARK(BM_GrepOver32MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WcLinesOver32MiB(benchmark::State& state) { run_over_burst(state, "wc", {"-l"}); }
BENCHMARK(BM_WcLinesOver32MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
