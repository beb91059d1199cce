/*
 * Turns health summaries and metrics into text lines and compact JSON, and computes the watch
 * interval and sleep time. None of these functions reads the store or prints.
 */
#include "cli/commands/health_format.h"

#include <algorithm>

#include <fmt/format.h>

#include "cli/commands/score_label.h"

namespace mervane_lib::cli {

float disk_used_percent(const MetricsSample& metrics) {
  // For example, 12.5% free gives 87.5, while a reading above 100% free gives 0 and a negative one
  // gives 100.
  return std::clamp(100.0f - metrics.disk_free_percent, 0.0f, 100.0f);
}

std::string wifi_status_text(const MetricsSample& metrics) {
  // The checks run in order: no adapter reads "unavailable" whatever else is set, and a connected
  // adapter without a signal reads "on". A signal of 71.6 prints as "72%".
  if (!metrics.wifi_available) return "unavailable";
  if (!metrics.wifi_connected) return "off";
  if (metrics.wifi_signal_percent) return fmt::format("{:.0f}%", *metrics.wifi_signal_percent);
  return "on";
}

std::vector<std::string> health_summary_lines(const HealthSummary& summary) {
  const MetricsSample& m = summary.metrics;
  return {
      fmt::format("Health: {} ({}/100)", score_label(summary.score), summary.score),
      summary.status_line,
      fmt::format("CPU {:.0f}%  Memory {:.0f}%  Disk used {:.0f}%  Wi-Fi {}", m.cpu_percent, m.memory_percent,
                  disk_used_percent(m), wifi_status_text(m)),
      fmt::format("Open issues: {} critical, {} warning, {} info", summary.open_critical, summary.open_warning,
                  summary.open_info),
      "Last checked: " + summary.last_scan,
  };
}

std::vector<std::string> metrics_lines(const MetricsSample& m) {
  std::vector<std::string> lines{
      fmt::format("CPU:        {:.0f}%", m.cpu_percent),
      fmt::format("Memory:     {:.0f}%", m.memory_percent),
      fmt::format("Disk used:  {:.0f}% ({:.0f} GB free of {:.0f} GB)", disk_used_percent(m), m.disk_free_gb,
                  m.disk_total_gb),
      "Wi-Fi:      " + wifi_status_text(m),
  };
  // Each top-process line appears only when that process is known, so the number of lines varies.
  if (m.top_cpu_process) lines.push_back("Top CPU:    " + *m.top_cpu_process);
  if (m.top_memory_process) lines.push_back("Top memory: " + *m.top_memory_process);
  if (!m.latency.empty()) {
    lines.emplace_back("Latency:");
    for (const auto& r : m.latency) {
      // A probe counts as a success only when it is marked ok and has a round-trip time. Any other
      // probe prints "failed", adding the error in parentheses when there is one. Labels are
      // padded to 12 columns.
      if (r.ok && r.rtt_ms) {
        lines.push_back(fmt::format("  {:<12} {} ms", r.label, *r.rtt_ms));
      } else {
        lines.push_back(fmt::format("  {:<12} failed{}", r.label, r.error ? " (" + *r.error + ")" : ""));
      }
    }
  }
  return lines;
}

std::string health_summary_json_line(const HealthSummary& summary) { return serialize_health_compact(summary); }

std::string watch_pass_line(const HealthSummary& summary) {
  return fmt::format("{}  score {} ({})  {}c/{}w/{}i", summary.last_scan, summary.score, score_label(summary.score),
                     summary.open_critical, summary.open_warning, summary.open_info);
}

std::uint64_t effective_watch_interval(std::optional<std::uint64_t> asked, std::uint64_t configured) {
  // For example, asking for 1 gives 2, nothing asked with 0 configured gives 2, and asking for 30
  // gives 30.
  return std::max<std::uint64_t>(asked.value_or(configured), 2);
}

std::string watch_header(std::uint64_t interval_secs) {
  return fmt::format("Watching device health every {}s (Ctrl-C to stop)\xE2\x80\xA6", interval_secs);
}

std::chrono::seconds watch_sleep_duration(std::uint64_t interval_secs) {
  // About 100 years: far beyond any real watch, yet well inside a nanosecond clock's range.
  constexpr std::uint64_t kCapSecs = 100ULL * 366 * 24 * 3600;
  // The min is taken before the cast, so even the largest 64-bit value becomes the cap instead of
  // a negative duration.
  return std::chrono::seconds(static_cast<std::int64_t>(std::min(interval_secs, kCapSecs)));
}

}  // namespace mervane_lib::cli
