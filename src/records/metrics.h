#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mervane_lib {

class JsonWriter;

// The outcome of probing one latency target.
struct LatencyResult {
  std::string url;
  std::string label;
  bool ok = false;
  std::optional<std::uint32_t> rtt_ms;  // present when ok
  std::optional<std::string> error;     // present when not ok

  bool operator==(const LatencyResult&) const = default;
};

// One performance sample with the latency results of the same pass.
struct MetricsSample {
  float cpu_percent = 0;
  float memory_percent = 0;
  float disk_free_percent = 0;
  double disk_total_gb = 0;
  double disk_free_gb = 0;
  std::optional<float> wifi_signal_percent;  // absent when not connected
  bool wifi_connected = false;
  bool wifi_available = false;
  std::optional<std::string> top_cpu_process;
  std::optional<std::string> top_memory_process;
  std::vector<LatencyResult> latency;

  bool operator==(const MetricsSample&) const = default;
};

// The result of one scan.
struct HealthSummary {
  std::uint8_t score = 0;  // 0 to 100
  std::string status_line;
  MetricsSample metrics;
  std::uint64_t open_critical = 0;
  std::uint64_t open_warning = 0;
  std::uint64_t open_info = 0;
  std::string last_scan;  // RFC 3339

  bool operator==(const HealthSummary&) const = default;
};

// One point of the score timeline.
struct ScoreSample {
  std::string timestamp;  // RFC 3339
  std::uint8_t score = 0;
  std::uint64_t critical_count = 0;
  std::uint64_t warning_count = 0;

  bool operator==(const ScoreSample&) const = default;
};

void write_json(JsonWriter& out, const LatencyResult& result);
void write_json(JsonWriter& out, const MetricsSample& sample);
void write_json(JsonWriter& out, const HealthSummary& summary);
void write_json(JsonWriter& out, const ScoreSample& sample);

std::string serialize_latency_result_compact(const LatencyResult& result);
std::string serialize_latency_result_pretty(const LatencyResult& result);
std::string serialize_metrics_compact(const MetricsSample& sample);
std::string serialize_metrics_pretty(const MetricsSample& sample);
std::string serialize_health_compact(const HealthSummary& summary);
std::string serialize_health_pretty(const HealthSummary& summary);
std::string serialize_score_sample_pretty(const ScoreSample& sample);

}  // namespace mervane_lib
