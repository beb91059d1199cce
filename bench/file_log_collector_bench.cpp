// One file-log collector pass over 32 MiB appended to a watched file, against grep counting
// the same lines (`grep -ciE 'error|fail|fatal'`) over the same bytes, in one run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "collectors/filelog/collector.h"
#include "platform/process.h"
#include "store/store.h"
#include "../tests/support/temp_dir.h"

namespace {

using namespace mervane_lib;

std::string mixed_lines(std::size_t bytes) {
  static const char* kPlain[] = {
      "2026-03-01 10:15:30.123 [worker-3] INFO request served path=/api/items status=200 took=12ms\n",
      "Mar  1 10:15:31 host systemd[1]: Started Session 42 of user alice.\n",
      "2026-03-01T10:15:32Z level=info msg=\"cache warmed\" entries=1024\n",
      "[2026-03-01 10:15:33] scheduler: job nightly-backup queued for 02:00\n",
      "10:15:34 connection from 10.0.0.7 accepted, tls=1.3, cipher=TLS_AES_128_GCM_SHA256\n",
  };
  static const char* kConcerning[] = {
      "2026-03-01 10:15:35 [worker-1] ERROR Failed to open /var/lib/app/db.lock: permission denied\n",
      "Mar  1 10:15:36 host kernel: EXT4-fs error (device sda1): htree_dirblock_to_tree: bad entry\n",
  };
  std::mt19937 rng(7);
  std::string text;
  for (;;) {
    const char* line = rng() % 100 == 0 ? kConcerning[rng() % 2] : kPlain[rng() % 5];
    if (text.size() + std::strlen(line) > bytes) break;
    text += line;
  }
  return text;
}

const std::string& burst() {
  // Just under the collector's 32 MiB size limit, with the file's first line.
  static const std::string text = mixed_lines((32u << 20) - 4096);
  return text;
}

void BM_CollectorPassOver32MiB(benchmark::State& state) {
  test_support::TempDir tmp("mervane-bench-");
  auto store = store::Store::open(tmp.file("data/mervane.db"));
  const std::string log = tmp.write("app.log", "start\n");
  collectors::filelog::collect_file_log_findings(*store, {log}, {});  // the first pass only measures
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
