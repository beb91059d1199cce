#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/system_info.h"
#include "platform/wifi.h"
#include "records/metrics.h"

namespace mervane_lib::engine {

// What a sample takes from outside the system-information handle.
struct SampleEnvironment {
  std::vector<std::string> disk_candidates;  // see disk_candidate_paths
  std::function<platform::WifiStatus()> query_wifi;
  std::function<void(std::chrono::milliseconds)> pause;
};

// The candidates from SystemDrive, WINDIR, the profile folder and this executable, the real
// Wi-Fi query and a real sleep.
SampleEnvironment live_sample_environment();

// One performance sample with an empty latency list. Refreshes the handle and blocks for the
// 200 ms over which overall CPU use is measured. Never fails: a missing figure takes a
// fixed default.
MetricsSample sample_metrics(platform::SystemInfo& system);
MetricsSample sample_metrics(platform::SystemInfo& system, const SampleEnvironment& environment);

// The percentages in 32-bit arithmetic as the sample fills them; a zero total counts as 1.
float memory_used_percent(std::uint64_t total, std::uint64_t available);
float disk_free_percent(std::uint64_t total, std::uint64_t available);

}  // namespace mervane_lib::engine
