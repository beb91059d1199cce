/*
 * Computes a 0 to 100 health score. It starts from a base set by the metrics and subtracts bounded
 * penalties for latency probes, open critical issues and open warnings. The result is clamped and
 * rounded, then mapped together with the counts to a status sentence.
 */
#include "engine/health_score.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace mervane_lib::engine {

namespace {

// Every constant is a multiple of 0.25, so 32-bit arithmetic stays exact throughout.
float base_from_metrics(const MetricsSample& s) {
  // CPU sets the starting point rather than a deduction, and the tests are strict. For example,
  // 85% gives 90, 95% gives 78, and exactly 70% gives 100.
  float score = s.cpu_percent > 90.0f ? 78.0f : s.cpu_percent > 80.0f ? 90.0f : s.cpu_percent > 70.0f ? 96.0f : 100.0f;

  if (s.memory_percent > 94.0f) score -= 22.0f;
  else if (s.memory_percent > 88.0f) score -= 10.0f;
  else if (s.memory_percent > 80.0f) score -= 4.0f;

  if (s.disk_free_percent < 5.0f) score -= 28.0f;
  else if (s.disk_free_percent < 10.0f) score -= 14.0f;
  else if (s.disk_free_percent < 15.0f) score -= 6.0f;

  if (s.wifi_available) {
    // A disconnected adapter costs more than any weak signal. A connected adapter with no signal
    // reading costs nothing.
    if (!s.wifi_connected) score -= 12.0f;
    else if (s.wifi_signal_percent && *s.wifi_signal_percent < 25.0f) score -= 10.0f;
    else if (s.wifi_signal_percent && *s.wifi_signal_percent < 45.0f) score -= 5.0f;
  }
  return score;
}

float latency_penalty(const std::vector<LatencyResult>& results) {
  if (results.empty()) return 0.0f;
  float penalty = 0.0f;
  std::size_t failed = 0;
  for (const auto& r : results) {
    if (!r.ok) {
      ++failed;
    } else if (r.rtt_ms) {
      if (*r.rtt_ms > 2000) penalty += 4.0f;
      else if (*r.rtt_ms > 1200) penalty += 2.0f;
    }
  }
  // Everything failing usually means one cause (no network), counted once.
  penalty += failed == results.size() ? 14.0f : 3.0f * static_cast<float>(failed);
  // For example, with three probes where two fail and the third takes 1500 ms, the penalty is 2 +
  // 6 = 8. If all three fail, it is 14.
  return std::min(penalty, 18.0f);
}

float warning_penalty(std::uint64_t warnings) {
  // Beyond 30 the cap is reached anyway; bounding first keeps the float arithmetic exact.
  const auto n = static_cast<float>(std::min<std::uint64_t>(warnings, 30));
  float penalty;
  // Each band starts where the previous one ends: 3 warnings give 7.5, 8 give 12.5 and 30 give 18,
  // so the cap is reached exactly at 30.
  if (n <= 3.0f) penalty = 2.5f * n;
  else if (n <= 8.0f) penalty = 7.5f + (n - 3.0f);
  else penalty = 12.5f + 0.25f * (n - 8.0f);
  return std::min(penalty, 18.0f);
}

const char* plural(std::uint64_t count) { return count == 1 ? "" : "s"; }

}  // namespace

std::uint8_t health_score(const MetricsSample& sample, std::uint64_t open_critical, std::uint64_t open_warning) {
  float score = base_from_metrics(sample);
  score -= latency_penalty(sample.latency);
  // Each open critical issue costs 12, counted up to 3, so at most 36.
  score -= 12.0f * static_cast<float>(std::min<std::uint64_t>(open_critical, 3));
  score -= warning_penalty(open_warning);
  score = std::clamp(score, 0.0f, 100.0f);
  // Rounding comes after clamping, so 72.5 gives 73.
  return static_cast<std::uint8_t>(std::round(score));
}

std::string compose_status_line(std::uint8_t score, std::uint64_t open_critical, std::uint64_t open_warning) {
  // Open critical issues decide the sentence whatever the score.
  if (open_critical > 0) return fmt::format("{} critical issue{} need attention", open_critical, plural(open_critical));
  if (score >= 85) {
    if (open_warning > 0)
      return fmt::format("Looking good \u2014 {} minor warning{} to review", open_warning, plural(open_warning));
    return "Your laptop looks healthy";
  }
  if (score >= 65) {
    if (open_warning > 0) return fmt::format("A few things to watch \u2014 {} warning{}", open_warning, plural(open_warning));
    return "Mostly fine \u2014 a few things to watch";
  }
  if (open_warning > 0) return "Your laptop could use some care";
  return "Performance looks strained right now";
}

}  // namespace mervane_lib::engine
