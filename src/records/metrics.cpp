/*
 * Turns the scan records (latency results, metrics samples, health summaries and score samples)
 * into JSON through a JsonWriter. Each write_json overload opens an object, makes one field call
 * per struct member in declaration order, then closes it. The serialize_* helpers hand a record to
 * serialize_record with a flag: false for compact text, true for pretty text. A HealthSummary
 * holds a MetricsSample, which holds LatencyResults, so writing a summary passes those nested
 * records to the writer whole rather than flattening them.
 */
#include "records/metrics.h"

#include "records/json_writer.h"

namespace mervane_lib {

// By the struct's convention rtt_ms is set only when ok and error only when not. Both keys are
// still passed to the writer on every call, so how an absent optional appears is left to the
// writer.
void write_json(JsonWriter& out, const LatencyResult& result) {
  out.begin_object();
  out.field("url", result.url);
  out.field("label", result.label);
  out.field("ok", result.ok);
  out.field("rtt_ms", result.rtt_ms);
  out.field("error", result.error);
  out.end_object();
}

// wifi_signal_percent and the two process names may be absent. The latency list is the one probed
// in the same pass as the sample.
void write_json(JsonWriter& out, const MetricsSample& sample) {
  out.begin_object();
  out.field("cpu_percent", sample.cpu_percent);
  out.field("memory_percent", sample.memory_percent);
  out.field("disk_free_percent", sample.disk_free_percent);
  out.field("disk_total_gb", sample.disk_total_gb);
  out.field("disk_free_gb", sample.disk_free_gb);
  out.field("wifi_signal_percent", sample.wifi_signal_percent);
  out.field("wifi_connected", sample.wifi_connected);
  out.field("wifi_available", sample.wifi_available);
  out.field("top_cpu_process", sample.top_cpu_process);
  out.field("top_memory_process", sample.top_memory_process);
  out.field("latency", sample.latency);
  out.end_object();
}

// The nested metrics sample goes out as a single field, as does the RFC 3339 last_scan text.
void write_json(JsonWriter& out, const HealthSummary& summary) {
  out.begin_object();
  out.field("score", summary.score);
  out.field("status_line", summary.status_line);
  out.field("metrics", summary.metrics);
  out.field("open_critical", summary.open_critical);
  out.field("open_warning", summary.open_warning);
  out.field("open_info", summary.open_info);
  out.field("last_scan", summary.last_scan);
  out.end_object();
}

void write_json(JsonWriter& out, const ScoreSample& sample) {
  out.begin_object();
  out.field("timestamp", sample.timestamp);
  out.field("score", sample.score);
  out.field("critical_count", sample.critical_count);
  out.field("warning_count", sample.warning_count);
  out.end_object();
}

std::string serialize_latency_result_compact(const LatencyResult& result) { return serialize_record(result, false); }
std::string serialize_latency_result_pretty(const LatencyResult& result) { return serialize_record(result, true); }
std::string serialize_metrics_compact(const MetricsSample& sample) { return serialize_record(sample, false); }
std::string serialize_metrics_pretty(const MetricsSample& sample) { return serialize_record(sample, true); }
std::string serialize_health_compact(const HealthSummary& summary) { return serialize_record(summary, false); }
std::string serialize_health_pretty(const HealthSummary& summary) { return serialize_record(summary, true); }
// ScoreSample has only a pretty serializer here.
std::string serialize_score_sample_pretty(const ScoreSample& sample) { return serialize_record(sample, true); }

}  // namespace mervane_lib
