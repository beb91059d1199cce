#pragma once

// The text and JSON forms of the health commands, kept apart from the handlers so they can be
// checked on plain values.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/metrics.h"

namespace mervane_lib::cli {

// 100 minus the free percentage, held to 0..100.
float disk_used_percent(const MetricsSample& metrics);

// "unavailable", "off", the signal as "{:.0}%", or "on".
std::string wifi_status_text(const MetricsSample& metrics);

// The five lines of a summary: score, status line, metrics, open counts, last check.
std::vector<std::string> health_summary_lines(const HealthSummary& summary);

// The lines of `metrics` without --json.
std::vector<std::string> metrics_lines(const MetricsSample& metrics);

// The compact JSON of a summary, one line without the line feed.
std::string health_summary_json_line(const HealthSummary& summary);

// The one line a `watch` pass prints without --json.
std::string watch_pass_line(const HealthSummary& summary);

// The interval `watch` uses: the one asked for, else the configured one; never under 2 s.
std::uint64_t effective_watch_interval(std::optional<std::uint64_t> asked, std::uint64_t configured);

// The header `watch` prints before its first pass.
std::string watch_header(std::uint64_t interval_secs);

// How long to sleep for an interval: capped so that a huge value neither overflows the
// clock nor ends at once.
std::chrono::seconds watch_sleep_duration(std::uint64_t interval_secs);

}  // namespace mervane_lib::cli
