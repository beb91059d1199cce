// Cost of log events that the filters drop, and of one that reaches a sink.
#include <benchmark/benchmark.h>

#include "logging/log.h"
#include "logging/sink.h"

namespace {

using namespace mervane_lib::logging;

class NullSink : public Sink {
public:
  void on_event(const Event& e) override { benchmark::DoNotOptimize(e.message.size()); }
};

void install(const char* console, const char* activity) {
  std::vector<std::pair<Filter, std::unique_ptr<Sink>>> sinks;
  sinks.emplace_back(Filter::parse(console), std::make_unique<NullSink>());
  sinks.emplace_back(Filter::parse(activity), std::make_unique<NullSink>());
  replace_sinks_for_testing(std::move(sinks));
}

// Default filters: a DEBUG event of a non-library target is below every sink's level for it.
void BM_FilteredOutDebugOtherTarget(benchmark::State& state) {
  install("warn", "warn,mervane_lib=debug");
  for (auto _ : state) debug("other::component", "skipped", {{"count", 3}, {"path", "/var/log/x"}});
}
BENCHMARK(BM_FilteredOutDebugOtherTarget);

// Only warnings anywhere: the first atomic comparison drops the event.
void BM_FilteredOutDebugWarnOnly(benchmark::State& state) {
  install("warn", "warn");
  for (auto _ : state) debug("mervane_lib::store", "skipped", {{"count", 3}, {"path", "/var/log/x"}});
}
BENCHMARK(BM_FilteredOutDebugWarnOnly);

void BM_FormattedFilteredOut(benchmark::State& state) {
  install("warn", "warn,mervane_lib=debug");
  for (auto _ : state) log_format(Level::Trace, "mervane_lib::collectors::filelog", "skip dir {}: {}", "/x", 5);
}
BENCHMARK(BM_FormattedFilteredOut);

void BM_DeliveredToNullSink(benchmark::State& state) {
  install("warn", "warn,mervane_lib=debug");
  for (auto _ : state) debug("mervane_lib::store", "delivered", {{"count", 3}});
}
BENCHMARK(BM_DeliveredToNullSink);

}  // namespace
