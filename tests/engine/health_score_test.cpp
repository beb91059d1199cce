/*
 * Checks health_score and compose_status_line. Each sample starts from an idle machine that scores
 * 100, one figure is changed, and the score is checked just either side of each threshold; open
 * critical and warning counts take further points off, the total rounds half away from zero and
 * stops at 0. The status line is chosen by the critical count first, then by score band and
 * warning count.
 */
#include "engine/health_score.h"

#include <gtest/gtest.h>

namespace mervane_lib::engine {
namespace {

// Every figure sits clear of every threshold, so each case's score shows only the penalty its edit
// adds.
MetricsSample idle_machine() {
  MetricsSample s;
  s.cpu_percent = 5;
  s.memory_percent = 40;
  s.disk_free_percent = 60;
  s.wifi_connected = true;
  s.wifi_available = true;
  s.wifi_signal_percent = 80;
  return s;
}

// Fields in order: url, label, ok, round-trip milliseconds, error.
LatencyResult ok_ms(std::uint32_t ms) { return {"http://127.0.0.1/", "local", true, ms, std::nullopt}; }
LatencyResult failed() { return {"http://127.0.0.1/", "local", false, std::nullopt, "timed out"}; }

// Penalties read off the cases: CPU above 70, 80 and 90 costs 4, 10 and 22; memory above 80 costs
// 4, with 10 at 88.5 and 22 at 94.5; free disk below 15 costs 6, 14 at 9.5 and 28 at 4.5; Wi-Fi
// present but disconnected costs 12, signal below 45 costs 5 and below 25 costs 10; a successful
// probe over 1200 ms costs 2 and over 2000 ms 4.
TEST(HealthScore, EachPenaltyAtItsBoundaries) {
  struct Case {
    const char* name;
    void (*edit)(MetricsSample&);
    int score;
  } cases[] = {
      {"idle machine", [](MetricsSample&) {}, 100},
      {"cpu 70", [](MetricsSample& s) { s.cpu_percent = 70; }, 100},
      {"cpu 70.5", [](MetricsSample& s) { s.cpu_percent = 70.5f; }, 96},
      {"cpu 80.5", [](MetricsSample& s) { s.cpu_percent = 80.5f; }, 90},
      {"cpu 90", [](MetricsSample& s) { s.cpu_percent = 90; }, 90},
      {"cpu 90.5", [](MetricsSample& s) { s.cpu_percent = 90.5f; }, 78},
      {"memory 80", [](MetricsSample& s) { s.memory_percent = 80; }, 100},
      {"memory 80.5", [](MetricsSample& s) { s.memory_percent = 80.5f; }, 96},
      {"memory 88.5", [](MetricsSample& s) { s.memory_percent = 88.5f; }, 90},
      {"memory 94.5", [](MetricsSample& s) { s.memory_percent = 94.5f; }, 78},
      {"disk 15", [](MetricsSample& s) { s.disk_free_percent = 15; }, 100},
      {"disk 14.5", [](MetricsSample& s) { s.disk_free_percent = 14.5f; }, 94},
      {"disk 9.5", [](MetricsSample& s) { s.disk_free_percent = 9.5f; }, 86},
      {"disk 4.5", [](MetricsSample& s) { s.disk_free_percent = 4.5f; }, 72},
      {"wifi present, disconnected",
       [](MetricsSample& s) {
         s.wifi_connected = false;
         s.wifi_signal_percent.reset();
       },
       88},
      {"wifi signal 45", [](MetricsSample& s) { s.wifi_signal_percent = 45; }, 100},
      {"wifi signal 44", [](MetricsSample& s) { s.wifi_signal_percent = 44; }, 95},
      {"wifi signal 25", [](MetricsSample& s) { s.wifi_signal_percent = 25; }, 95},
      {"wifi signal 24", [](MetricsSample& s) { s.wifi_signal_percent = 24; }, 90},
      {"wifi connected, no signal", [](MetricsSample& s) { s.wifi_signal_percent.reset(); }, 100},
      {"wifi unavailable ignores the rest",
       [](MetricsSample& s) {
         s.wifi_available = false;
         s.wifi_connected = false;
         s.wifi_signal_percent = 3;
       },
       100},
      {"probes within 1200 ms", [](MetricsSample& s) { s.latency = {ok_ms(1200), ok_ms(10)}; }, 100},
      {"probe 1201 ms", [](MetricsSample& s) { s.latency = {ok_ms(1201)}; }, 98},
      {"probe 2000 ms", [](MetricsSample& s) { s.latency = {ok_ms(2000)}; }, 98},
      {"probe 2001 ms", [](MetricsSample& s) { s.latency = {ok_ms(2001)}; }, 96},
      {"ok probe without a time", [](MetricsSample& s) { s.latency = {{"u", "l", true, std::nullopt, {}}}; }, 100},
      {"every probe failed", [](MetricsSample& s) { s.latency = {failed(), failed(), failed()}; }, 86},
      {"one failed, one slow, one fine", [](MetricsSample& s) { s.latency = {failed(), ok_ms(1500), ok_ms(100)}; },
       95},
      {"five failed of six",
       [](MetricsSample& s) { s.latency = {failed(), failed(), failed(), failed(), failed(), ok_ms(1)}; }, 85},
      {"seven failed of eight",
       [](MetricsSample& s) {
         // Seven failures plus one probe slow enough for the 4-point penalty come to 18 points in
         // all.
         s.latency = std::vector<LatencyResult>(7, failed());
         s.latency.push_back(ok_ms(5000));
       },
       82},
  };
  for (const auto& c : cases) {
    MetricsSample s = idle_machine();
    c.edit(s);
    // Issue counts are zero here, so only the sample's own penalties count.
    EXPECT_EQ(health_score(s, 0, 0), c.score) << c.name;
  }
}

// One critical issue costs 12 and three or more cost 36; warnings cost a shrinking amount each and
// stop at 18, as both 30 and the largest count show, so a huge count does not overflow the score.
TEST(HealthScore, OpenIssuePenalties) {
  struct Case {
    std::uint64_t critical, warning;
    int score;
  } cases[] = {
      {1, 0, 88}, {3, 0, 64}, {4, 0, 64}, {1000, 0, 64},
      // 100 minus the warning penalty, rounded half away from zero.
      {0, 1, 98}, {0, 2, 95}, {0, 3, 93}, {0, 4, 92}, {0, 5, 91}, {0, 8, 88}, {0, 9, 87},
      {0, 10, 87}, {0, 20, 85}, {0, 30, 82}, {0, ~0ull, 82},
  };
  for (const auto& c : cases)
    EXPECT_EQ(health_score(idle_machine(), c.critical, c.warning), c.score) << c.critical << "/" << c.warning;
}

TEST(HealthScore, WorkedCaseAndFloor) {
  MetricsSample s;
  s.cpu_percent = 50;
  s.memory_percent = 85;
  s.disk_free_percent = 20;
  s.wifi_available = s.wifi_connected = true;
  s.wifi_signal_percent = 40;
  s.latency = {ok_ms(1500), failed(), ok_ms(300)};
  // 100 - 4 - 5 = 91; 91 - 5 - 12 - 9.5 = 64.5, which rounds up.
  EXPECT_EQ(health_score(s, 1, 5), 65);

  MetricsSample worst;
  worst.cpu_percent = 95;
  worst.memory_percent = 99;
  worst.disk_free_percent = 1;
  worst.latency = {failed(), failed()};
  // CPU 22, memory 22, disk 28, criticals 36 and warnings 18 already make 126 points of penalty,
  // and the score is held at 0 rather than going negative.
  EXPECT_EQ(health_score(worst, 3, 30), 0);
}

// Any critical issue sets the line whatever the score, with "issue" singular for one; otherwise 85
// and up is healthy, or "Looking good" with warnings, 65 to 84 is "Mostly fine", or "A few things
// to watch" with a warning count, and below 65 is strained without warnings or "could use some
// care" with them.
TEST(HealthScore, StatusLines) {
  struct Case {
    int score;
    std::uint64_t critical, warning;
    const char* line;
  } cases[] = {
      {100, 0, 0, "Your laptop looks healthy"},
      {85, 0, 0, "Your laptop looks healthy"},
      {90, 0, 1, "Looking good \u2014 1 minor warning to review"},
      {85, 0, 3, "Looking good \u2014 3 minor warnings to review"},
      {84, 0, 0, "Mostly fine \u2014 a few things to watch"},
      {70, 0, 2, "A few things to watch \u2014 2 warnings"},
      {65, 0, 1, "A few things to watch \u2014 1 warning"},
      {64, 0, 0, "Performance looks strained right now"},
      {50, 0, 1, "Your laptop could use some care"},
      {0, 0, 0, "Performance looks strained right now"},
      {100, 1, 0, "1 critical issue need attention"},
      {65, 1, 5, "1 critical issue need attention"},
      {10, 2, 9, "2 critical issues need attention"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compose_status_line(static_cast<std::uint8_t>(c.score), c.critical, c.warning), c.line) << c.score;
}

}  // namespace
}  // namespace mervane_lib::engine
