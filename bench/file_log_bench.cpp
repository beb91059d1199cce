// Throughput of the file-log line rules over a burst of mixed log lines (about 1 % concerning),
// with the concerning lines repeated as they are and with other digits in each.
#include <benchmark/benchmark.h>

#include <string>

#include "collectors/filelog/file_findings.h"
#include "mixed_log_lines.h"

namespace {

using namespace mervane_lib::collectors::filelog;

// state.range(0): 1 when the concerning lines carry other digits each time.
void BM_AppendedText32MiB(benchmark::State& state) {
  const std::string text = mervane_bench::mixed_log_lines(32u << 20, state.range(0) != 0);
  const FileContext file{"/var/log/app.log", "App", "/var/log", "app.log", false};
  for (auto _ : state) {
    auto findings = findings_from_appended_text(file, text, 0, {});
    benchmark::DoNotOptimize(findings);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AppendedText32MiB)->ArgName("renumbered")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
