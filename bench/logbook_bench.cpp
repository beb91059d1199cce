// Cost of one recorded activity-log entry: an INFO event with its fields through the
// activity-log sink into a Logbook whose database part is present (and one without it).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "logging/init_logging.h"
#include "logging/log.h"
#include "logging/logbook.h"
#include "logging/logbook_sink.h"

namespace {

using namespace mervane_lib::logging;
namespace fs = std::filesystem;

fs::path fresh_dir() {
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("mervane-logbook-bench-" + std::to_string(rd()));
  fs::create_directories(dir);
  return dir;
}

void run(benchmark::State& state, bool with_database) {
  const fs::path dir = fresh_dir();
  if (!with_database) fs::create_directories(dir / "mervane.db");
  {
    Logbook book([&] { return dir.string(); });
    std::vector<std::pair<Filter, std::unique_ptr<Sink>>> sinks;
    sinks.emplace_back(Filter::parse(kActivityFilterDefault),
                       std::make_unique<LogbookSink>([&]() -> Logbook& { return book; }));
    replace_sinks_for_testing(std::move(sinks));
    for (auto _ : state) info("mervane_lib::agent", "scan complete", {{"score", 87}, {"issues", 3}});
    replace_sinks_for_testing({});
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

void BM_RecordedInfoWithDatabase(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_RecordedInfoWithDatabase)->Unit(benchmark::kMicrosecond);

void BM_RecordedInfoWithoutDatabase(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_RecordedInfoWithoutDatabase)->Unit(benchmark::kMicrosecond);

}  // namespace
