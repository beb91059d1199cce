// One file-log collector pass over 32 MiB appended to a watched file, against grep counting
// the same lines (`grep -ciE 'error|fail|fatal'`) over the same bytes, in one run.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "collectors/filelog/collector.h"
#include "platform/process.h"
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
  // The first pass only measures.
  for (const auto& batch : collectors::filelog::collect_file_log_findings(*store, {log}, {}))
    (void)collectors::filelog::store_file_cursor(*store, batch);
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(log, std::ios::binary | std::ios::trunc) << "start\n" << burst();
    (void)store->set_file_cursor(log, 6, std::nullopt);
    state.ResumeTiming();
    auto findings = collectors::filelog::collect_file_log_findings(*store, {log}, {});
    benchmark::DoNotOptimize(findings);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * burst().size()));
}
BENCHMARK(BM_CollectorPassOver32MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GrepOver32MiB(benchmark::State& state) {
  test_support::TempDir tmp("mervane-bench-");
  const std::string log = tmp.write("app.log", burst());
  for (auto _ : state) {
    auto run = platform::run_captured("grep", {"-ciE", "error|fail|fatal", log});
    benchmark::DoNotOptimize(run);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * burst().size()));
}
BENCHMARK(BM_GrepOver32MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
