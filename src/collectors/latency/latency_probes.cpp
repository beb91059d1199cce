/*
 * Runs a pass of latency probes in parallel. collect_probe_targets picks and numbers the targets,
 * one thread per target runs latency_probe_thread_main, and each thread sends its (position,
 * result) through a shared queue. The caller drops its own sender, drains the queue until every
 * sender is gone, and joins the threads. It then sorts by position to restore target order and
 * logs the pass.
 */
#include "collectors/latency/latency_probes.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "collectors/latency/latency_probe.h"
#include "logging/log.h"
#include "platform/thread.h"

namespace mervane_lib::collectors::latency {
namespace {

// The one place this module logs: the outcome of a pass of probes.
void log_probe_outcome(const std::vector<LatencyResult>& results) {
  // Counts probes whose thread could not start along with those that failed on the network.
  const auto failed = static_cast<std::uint64_t>(
      std::count_if(results.begin(), results.end(), [](const LatencyResult& r) { return !r.ok; }));
  const auto total = static_cast<std::uint64_t>(results.size());
  if (failed > 0) {
    logging::warn(kLogTarget, "latency probes had failures", {{"failed", failed}, {"total", total}});
  } else {
    logging::debug(kLogTarget, "latency probes complete", {{"total", total}});
  }
}

}  // namespace

void latency_probe_thread_main(ProbeTarget target, ProbeQueue::Sender sender) {
  LatencyResult result = probe_latency_target(target.target);
  sender.send({target.position, std::move(result)});
}

std::vector<ProbeItem> collect_probe_results(ProbeQueue::Receiver& receiver) {
  std::vector<ProbeItem> items;
  while (auto item = receiver.receive()) items.push_back(std::move(*item));
  return items;
}

std::vector<LatencyResult> probe_latency_targets(const std::vector<LatencyTarget>& targets) {
  std::vector<ProbeTarget> probed = collect_probe_targets(targets);
  if (probed.empty()) return {};

  auto [sender, receiver] = ProbeQueue::open();
  std::vector<platform::Thread> threads;
  threads.reserve(probed.size());
  for (ProbeTarget& target : probed) {
    // Each thread gets its own copy of the target and of the sender; the queue stays open while
    // any copy is alive.
    auto started = platform::Thread::start(
        [target, sender = sender]() mutable { latency_probe_thread_main(std::move(target), std::move(sender)); },
        kProbeThreadStackBytes);
    if (started) {
      threads.push_back(std::move(*started));
      continue;
    }
    // A probe that cannot get a thread is a failed probe, not a failed pass.
    LatencyResult failed;
    failed.url = target.target.url;
    failed.label = latency_target_display_label(target.target);
    failed.error = "cannot start probe thread: " + started.error().to_string();
    // Sent under the target's position, so it sorts into place like any thread's result.
    sender.send({target.position, std::move(failed)});
  }
  // Without dropping this sender, the receive loop would never see all senders gone and would wait
  // forever.
  sender.drop();

  std::vector<ProbeItem> items = collect_probe_results(receiver);
  // Joined only after draining, when every thread has sent; no thread outlives the call.
  for (platform::Thread& thread : threads) thread.join();

  // Positions are unique, so sorting by them puts each result where its target was in the probed
  // list.
  std::stable_sort(items.begin(), items.end(), [](const ProbeItem& a, const ProbeItem& b) { return a.first < b.first; });
  std::vector<LatencyResult> results;
  results.reserve(items.size());
  for (ProbeItem& item : items) results.push_back(std::move(item.second));
  log_probe_outcome(results);
  return results;
}

}  // namespace mervane_lib::collectors::latency
