#pragma once

#include <cstddef>
#include <vector>

#include "records/latency_target.h"

namespace mervane_lib::collectors::latency {

// At most this many targets are probed in one pass.
inline constexpr std::size_t kMaxProbeTargets = 12;

// A copy of one target with its position among the targets actually probed.
struct ProbeTarget {
  std::size_t position = 0;
  LatencyTarget target;
};

// The first 12 targets whose url is not blank, in list order; blank ones do not count toward the
// 12. The copies keep url and label as stored.
std::vector<ProbeTarget> collect_probe_targets(const std::vector<LatencyTarget>& targets);

}  // namespace mervane_lib::collectors::latency
