// Latency probes against a loopback server: the cost of one probe, and the wall time of a pass of
// 12 probes at once next to the slowest of them probed alone (the pass should wait about as long
// as its slowest probe, not the sum).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "collectors/latency/latency_probe.h"
#include "collectors/latency/latency_probes.h"
#include "support/loopback_http_server.h"

namespace {

using namespace std::chrono_literals;
using mervane_lib::LatencyTarget;
using mervane_lib::collectors::latency::probe_latency_target;
using mervane_lib::collectors::latency::probe_latency_targets;
using mervane_lib::test_support::CannedReply;
using mervane_lib::test_support::LoopbackHttpServer;

// "/d{n}" answers after n milliseconds.
LoopbackHttpServer& server() {
  static LoopbackHttpServer instance([](const mervane_lib::test_support::ReceivedRequest& request) {
    CannedReply reply = CannedReply::text(200, std::string(4096, 'x'));
    if (request.target.rfind("/d", 0) == 0) reply.delay = std::chrono::milliseconds(std::stoi(request.target.substr(2)));
    return reply;
  });
  return instance;
}

void BM_OneLoopbackProbe(benchmark::State& state) {
  const LatencyTarget target{server().url("/d0"), "loopback"};
  for (auto _ : state) benchmark::DoNotOptimize(probe_latency_target(target));
}
BENCHMARK(BM_OneLoopbackProbe)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 12 targets answer after 0, slowest/11, ... slowest milliseconds.
std::vector<LatencyTarget> staggered_targets(int slowest_ms) {
  std::vector<LatencyTarget> targets;
  for (int i = 0; i < 12; ++i) targets.push_back({server().url("/d" + std::to_string(slowest_ms * i / 11)), ""});
  return targets;
}

void BM_SlowestProbeAlone(benchmark::State& state) {
  const LatencyTarget target = staggered_targets(static_cast<int>(state.range(0))).back();
  for (auto _ : state) benchmark::DoNotOptimize(probe_latency_target(target));
}
BENCHMARK(BM_SlowestProbeAlone)->Arg(0)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TwelveProbesAtOnce(benchmark::State& state) {
  const std::vector<LatencyTarget> targets = staggered_targets(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(probe_latency_targets(targets));
}
BENCHMARK(BM_TwelveProbesAtOnce)->Arg(0)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
