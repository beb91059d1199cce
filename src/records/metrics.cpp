#include "records/metrics.h"

#include "records/json_writer.h"

namespace mervane_lib {

void write_json(JsonWriter& out, const LatencyResult& result) {
  out.begin_object();
  out.key("url");
  out.string_value(result.url);
  out.key("label");
  out.string_value(result.label);
  out.key("ok");
  out.bool_value(result.ok);
  out.key("rtt_ms");
  if (result.rtt_ms) out.uint_value(*result.rtt_ms);
  else out.null_value();
  out.key("error");
  out.optional_string(result.error);
  out.end_object();
}

void write_json(JsonWriter& out, const MetricsSample& sample) {
  out.begin_object();
  out.key("cpu_percent");
  out.float_value(sample.cpu_percent);
  out.key("memory_percent");
  out.float_value(sample.memory_percent);
  out.key("disk_free_percent");
  out.float_value(sample.disk_free_percent);
  out.key("disk_total_gb");
  out.float_value(sample.disk_total_gb);
  out.key("disk_free_gb");
  out.float_value(sample.disk_free_gb);
  out.key("wifi_signal_percent");
  if (sample.wifi_signal_percent) out.float_value(*sample.wifi_signal_percent);
  else out.null_value();
  out.key("wifi_connected");
  out.bool_value(sample.wifi_connected);
  out.key("wifi_available");
  out.bool_value(sample.wifi_available);
  out.key("top_cpu_process");
  out.optional_string(sample.top_cpu_process);
  out.key("top_memory_process");
  out.optional_string(sample.top_memory_process);
  out.key("latency");
  out.begin_array();
  for (const auto& result : sample.latency) write_json(out, result);
  out.end_array();
  out.end_object();
}

void write_json(JsonWriter& out, const HealthSummary& summary) {
  out.begin_object();
  out.key("score");
  out.uint_value(summary.score);
  out.key("status_line");
  out.string_value(summary.status_line);
  out.key("metrics");
  write_json(out, summary.metrics);
  out.key("open_critical");
  out.uint_value(summary.open_critical);
  out.key("open_warning");
  out.uint_value(summary.open_warning);
  out.key("open_info");
  out.uint_value(summary.open_info);
  out.key("last_scan");
  out.string_value(summary.last_scan);
  out.end_object();
}

void write_json(JsonWriter& out, const ScoreSample& sample) {
  out.begin_object();
  out.key("timestamp");
  out.string_value(sample.timestamp);
  out.key("score");
  out.uint_value(sample.score);
  out.key("critical_count");
  out.uint_value(sample.critical_count);
  out.key("warning_count");
  out.uint_value(sample.warning_count);
  out.end_object();
}

std::string serialize_latency_result_compact(const LatencyResult& result) { return serialize_record(result, false); }
std::string serialize_latency_result_pretty(const LatencyResult& result) { return serialize_record(result, true); }
std::string serialize_metrics_compact(const MetricsSample& sample) { return serialize_record(sample, false); }
std::string serialize_metrics_pretty(const MetricsSample& sample) { return serialize_record(sample, true); }
std::string serialize_health_compact(const HealthSummary& summary) { return serialize_record(summary, false); }
std::string serialize_health_pretty(const HealthSummary& summary) { return serialize_record(summary, true); }
std::string serialize_score_sample_pretty(const ScoreSample& sample) { return serialize_record(sample, true); }

}  // namespace mervane_lib
