#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/system_info.h"
#include "records/finding.h"
#include "records/metrics.h"
#include "records/severity.h"

namespace mervane_lib::store {
class Store;
}

namespace mervane_lib::engine {
struct SampleEnvironment;
}

namespace mervane_lib::rules {

struct ScanOutcome;

using MonotonicInstant = std::chrono::steady_clock::time_point;

// Wi-Fi as the previous pass saw it.
enum : std::uint8_t { kWifiDisconnected = 0, kWifiConnected = 1, kWifiUnseen = 2 };

// The scan state that lasts from one pass to the next for as long as its owner keeps it.
struct ScanEngine {
  // Opens the machine's system-information handle (already refreshed once in full).
  ScanEngine();
  // Over a given handle; tests pass a fake machine.
  explicit ScanEngine(std::unique_ptr<platform::SystemInfo> system_info);

  // One scan pass over the store: sample, probes, rules, both collectors, the stored issues,
  // notifications, triage marks, the score sample and retention. On an error the pass stops at
  // once; what the store already wrote and what the engine already changed stay.
  Result<ScanOutcome> run_scan_pass(store::Store& store);
  // The same with the sample's surroundings given (disk candidates, Wi-Fi query, the pause).
  Result<ScanOutcome> run_scan_pass(store::Store& store, const engine::SampleEnvironment& environment);

  std::unique_ptr<platform::SystemInfo> system;
  std::optional<MonotonicInstant> cpu_high_since;
  std::optional<MonotonicInstant> memory_high_since;
  std::optional<MonotonicInstant> wifi_weak_since;
  bool cpu_raised = false;
  bool memory_raised = false;
  bool wifi_weak_raised = false;
  bool disk_low_raised = false;
  bool disk_critical_raised = false;
  bool process_cpu_raised = false;
  bool process_memory_raised = false;
  std::uint8_t wifi_prev_state = kWifiUnseen;
  // The occurrence count at which each fingerprint last notified; only grows.
  std::map<std::string, std::uint64_t> notified_counts;
};

// A message the pass wants shown to the user.
struct ScanNotification {
  std::string title;
  std::string summary;

  bool operator==(const ScanNotification&) const = default;
};

// The result of one pass.
struct ScanOutcome {
  HealthSummary health;
  std::vector<ScanNotification> notifications;
  std::vector<std::string> triage_candidates;  // issue ids
};

}  // namespace mervane_lib::rules
