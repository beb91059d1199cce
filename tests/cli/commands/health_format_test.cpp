/*
 * Checks the text and JSON that health reporting prints: the score label bands, the five summary
 * lines, clamping of the disk-used percentage, Wi-Fi wording, the detailed metrics lines with
 * their optional top-process and latency parts, the single watch-mode line, and the watch interval
 * floor and sleep cap. `sample_summary` is the shared fixture, and several of its values sit
 * exactly on rounding ties so the expected text pins down how percentages are rounded.
 */
#include "cli/commands/health_format.h"

#include <gtest/gtest.h>

#include "cli/commands/score_label.h"

namespace mervane_lib::cli {
namespace {

// With these values, disk free 40.4% gives 59.6% used, printed as 60. A total of 511.6 GB prints
// as 512 and 206.5 GB free prints as 206, which is also a tie going to the even number.
HealthSummary sample_summary() {
  HealthSummary s;
  s.score = 84;
  s.status_line = "All good";
  s.metrics.cpu_percent = 12.5f;    // tie: to even
  s.metrics.memory_percent = 13.5f; // tie: to even
  s.metrics.disk_free_percent = 40.4f;
  s.metrics.disk_total_gb = 511.6;
  s.metrics.disk_free_gb = 206.5;
  s.metrics.wifi_available = true;
  s.metrics.wifi_connected = true;
  s.metrics.wifi_signal_percent = 72.4f;
  s.open_critical = 1;
  s.open_warning = 2;
  s.open_info = 3;
  s.last_scan = "2024-05-01T10:00:00+00:00";
  return s;
}

// The four points fix the bands: 85 and above is Good, 65 to 84 is Fair, and below 65 is Poor.
TEST(ScoreLabel, Boundaries) {
  EXPECT_STREQ(score_label(85), "Good");
  EXPECT_STREQ(score_label(84), "Fair");
  EXPECT_STREQ(score_label(65), "Fair");
  EXPECT_STREQ(score_label(64), "Poor");
}

TEST(HealthFormat, SummaryLines) {
  // The lines come in this order: the label with the score out of 100, the status line, one line
  // of rounded metrics, the open counts by severity, and the last scan time as stored.
  EXPECT_EQ(health_summary_lines(sample_summary()),
            (std::vector<std::string>{"Health: Fair (84/100)", "All good",
                                      "CPU 12%  Memory 14%  Disk used 60%  Wi-Fi 72%",
                                      "Open issues: 1 critical, 2 warning, 3 info",
                                      "Last checked: 2024-05-01T10:00:00+00:00"}));
}

TEST(HealthFormat, DiskUsedIsHeldToItsRange) {
  struct Case {
    float free;
    float used;
  } cases[] = {{100.0f, 0.0f}, {130.0f, 0.0f}, {-5.0f, 100.0f}, {25.0f, 75.0f}};
  for (const auto& c : cases) {
    MetricsSample m;
    m.disk_free_percent = c.free;
    EXPECT_EQ(disk_used_percent(m), c.used) << c.free;
  }
  HealthSummary s = sample_summary();
  s.metrics.disk_free_percent = 100.0f;
  // Index 2 is the metrics line, so a fully free disk must show "Disk used 0%" there.
  EXPECT_EQ(health_summary_lines(s)[2], "CPU 12%  Memory 14%  Disk used 0%  Wi-Fi 72%");
}

TEST(HealthFormat, WifiTexts) {
  struct Case {
    bool available, connected;
    std::optional<float> signal;
    const char* text;
  } cases[] = {
      {false, true, 50.0f, "unavailable"}, {true, false, std::nullopt, "off"},
      {true, true, 72.4f, "72%"},          {true, true, 72.5f, "72%"},
      {true, true, std::nullopt, "on"},
  };
  for (const auto& c : cases) {
    MetricsSample m;
    m.wifi_available = c.available;
    m.wifi_connected = c.connected;
    m.wifi_signal_percent = c.signal;
    EXPECT_EQ(wifi_status_text(m), c.text) << c.text;
  }
}

TEST(HealthFormat, MetricsLinesWithOptionalPartsAndLatency) {
  MetricsSample m = sample_summary().metrics;
  // Labels are padded to a 12-character column. The disk line also carries free and total space in
  // whole GB.
  EXPECT_EQ(metrics_lines(m), (std::vector<std::string>{"CPU:        12%", "Memory:     14%",
                                                        "Disk used:  60% (206 GB free of 512 GB)",
                                                        "Wi-Fi:      72%"}));
  m.top_cpu_process = "build.exe";
  m.top_memory_process = "\xE2\x80\xA6";
  // Judging by the expected text, an entry that succeeded with a time prints "<ms> ms". A failed
  // entry with a message prints "failed (<message>)". A failed entry without a message prints
  // plain "failed", and so does a successful one that has no time.
  m.latency = {{"http://127.0.0.1:1/", "local", true, 7u, std::nullopt},
               {"http://a/", "a-label-longer-than-12", false, std::nullopt, "timed out"},
               {"http://b/", "b", false, std::nullopt, std::nullopt},
               {"http://c/", "c", true, std::nullopt, std::nullopt}};
  const auto lines = metrics_lines(m);
  // The first four lines are the same as before, so the optional parts only append. Labels are
  // padded to 12 columns, and a longer label is followed by a single space.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()),
            (std::vector<std::string>{"Top CPU:    build.exe", "Top memory: \xE2\x80\xA6", "Latency:",
                                      "  local        7 ms", "  a-label-longer-than-12 failed (timed out)",
                                      "  b            failed", "  c            failed"}));
}

TEST(HealthFormat, WatchLineHeaderAndJson) {
  const HealthSummary s = sample_summary();
  // One line per watch pass: scan time, score with its label, and open counts as
  // critical/warning/info.
  EXPECT_EQ(watch_pass_line(s), "2024-05-01T10:00:00+00:00  score 84 (Fair)  1c/2w/3i");
  EXPECT_EQ(watch_header(2), "Watching device health every 2s (Ctrl-C to stop)\xE2\x80\xA6");
  const std::string line = health_summary_json_line(s);
  // The JSON form must be a single line so each pass is one record. Its keys start with score,
  // status_line, metrics.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(line.rfind("{\"score\":84,\"status_line\":\"All good\",\"metrics\":{", 0), 0u) << line;
}

TEST(HealthFormat, WatchIntervalFloorAndSleepCap) {
  // An explicit interval below 2 is raised to 2 seconds. With no interval, the second argument is
  // used instead, and that value is floored too, so 0 gives 2.
  EXPECT_EQ(effective_watch_interval(0, 30), 2u);
  EXPECT_EQ(effective_watch_interval(1, 30), 2u);
  EXPECT_EQ(effective_watch_interval(5, 30), 5u);
  EXPECT_EQ(effective_watch_interval(std::nullopt, 30), 30u);
  EXPECT_EQ(effective_watch_interval(std::nullopt, 0), 2u);
  EXPECT_EQ(watch_sleep_duration(3), std::chrono::seconds(3));
  // Even UINT64_MAX seconds comes back as a duration longer than 99 years.
  const auto huge = watch_sleep_duration(UINT64_MAX);
  EXPECT_GT(huge, std::chrono::hours(24 * 365 * 99));
  // The capped duration still fits a nanosecond clock added to the present.
  EXPECT_GT(std::chrono::steady_clock::now() + huge, std::chrono::steady_clock::now());
}

}  // namespace
}  // namespace mervane_lib::cli
