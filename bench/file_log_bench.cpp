// Throughput of the file-log line rules over a burst of mixed log lines (about 1 % concerning).
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "collectors/filelog/file_findings.h"

namespace {

using namespace mervane_lib::collectors::filelog;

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
  while (text.size() < bytes) {
    if (rng() % 100 == 0) text += kConcerning[rng() % 2];
    else text += kPlain[rng() % 5];
  }
  return text;
}

void BM_AppendedText32MiB(benchmark::State& state) {
  const std::string text = mixed_lines(32u << 20);
  const FileContext file{"/var/log/app.log", "App", "/var/log", "app.log", false};
  for (auto _ : state) {
    auto findings = findings_from_appended_text(file, text, 0, {});
    benchmark::DoNotOptimize(findings);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AppendedText32MiB)->Unit(benchmark::kMillisecond);

}  // namespace
