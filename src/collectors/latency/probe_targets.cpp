/*
 * Picks the targets of a pass and numbers each by its place among those kept, so results can be
 * put back in order.
 */
#include "collectors/latency/probe_targets.h"

#include "base/text.h"

namespace mervane_lib::collectors::latency {

std::vector<ProbeTarget> collect_probe_targets(const std::vector<LatencyTarget>& targets) {
  std::vector<ProbeTarget> probed;
  for (const LatencyTarget& target : targets) {
    if (probed.size() == kMaxProbeTargets) break;
    if (trim_whitespace(target.url).empty()) continue;
    probed.push_back({probed.size(), target});
  }
  return probed;
}

}  // namespace mervane_lib::collectors::latency
