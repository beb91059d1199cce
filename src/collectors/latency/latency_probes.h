#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "base/thread_queue.h"
#include "collectors/latency/probe_targets.h"
#include "records/latency_target.h"
#include "records/metrics.h"

namespace mervane_lib::collectors::latency {

inline constexpr const char* kLogTarget = "mervane_lib::collectors::latency";

// Probe threads run on the platform's default stack.
inline constexpr std::size_t kProbeThreadStackBytes = 0;

// What a probe thread sends: its target's position and its result.
using ProbeItem = std::pair<std::size_t, LatencyResult>;
using ProbeQueue = ThreadQueue<ProbeItem>;

// Probes every target with a non-blank url (at most 12) at once, one thread each, and gives their
// results in target order whatever the order they finished in. Blocks until every probe is done;
// no probe thread outlives the call. Never fails: a failed probe is a result that says so.
std::vector<LatencyResult> probe_latency_targets(const std::vector<LatencyTarget>& targets);

// The body of one probe thread: probes its target and sends (position, result).
void latency_probe_thread_main(ProbeTarget target, ProbeQueue::Sender sender);

// Every item received, in arrival order, once all senders are gone.
std::vector<ProbeItem> collect_probe_results(ProbeQueue::Receiver& receiver);

}  // namespace mervane_lib::collectors::latency
