#pragma once

#include <chrono>
#include <cstddef>

#include "records/latency_target.h"
#include "records/metrics.h"

namespace mervane_lib::collectors::latency {

// Time-outs of each network step of a probe, and the redirects it follows.
inline constexpr auto kProbeStepTimeout = std::chrono::seconds(4);
inline constexpr unsigned kProbeMaxRedirects = 2;
// A probe reads this much of the body at most: a large page costs no more than a small one.
inline constexpr std::size_t kProbeBodyBytes = 1024;

// Probes one target with a GET of its url as stored. `ok` for a reply below 400, with the whole
// milliseconds from the start (building the client included) to the end of the first body read;
// otherwise the client's description of the failure.
LatencyResult probe_latency_target(const LatencyTarget& target);

}  // namespace mervane_lib::collectors::latency
