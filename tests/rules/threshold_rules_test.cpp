/*
 * Tests the threshold rules one sample at a time on a single ScanEngine, whose fields hold the
 * timers and raised flags that carry over between calls. Sequence builds a calm sample, applies
 * each pass's edit and calls evaluate_threshold_rules at a number of seconds after one fixed
 * instant. It then checks the fingerprints raised. builtin() supplies the built-in playbooks,
 * parsed once. The tables trace when each CPU, memory, disk, Wi-Fi and busiest-process rule
 * raises, how long a sustained rule needs, and which reading re-arms it. Other tests check the
 * finding texts and a fresh engine's state.
 */
#include "rules/threshold_rules.h"

#include <gtest/gtest.h>

#include "engine/fake_system_info.h"
#include "playbooks/builtin.h"
#include "playbooks/playbook_yaml.h"
#include "support/counting_playbooks.h"

namespace mervane_lib::rules {
namespace {

const std::vector<playbooks::Playbook>& builtin() {
  // Parsed on the first call and kept for the rest of the run.
  static const auto list = playbooks::parse_playbooks_yaml(playbooks::BUILTIN_PLAYBOOKS_YAML)->playbooks;
  return list;
}

// Below every threshold. The busiest-process texts are set so the process rules can raise as soon
// as a reading is high.
MetricsSample calm() {
  MetricsSample s;
  s.cpu_percent = 10;
  s.memory_percent = 40;
  s.disk_free_percent = 50;
  s.disk_total_gb = 475.8;
  s.disk_free_gb = 237.9;
  s.top_cpu_process = "backup.exe (97%)";
  s.top_memory_process = "chrome.exe (2200 MB)";
  return s;
}

// at_seconds is counted from one fixed instant. raised lists the fingerprints expected in order.
struct Pass {
  int at_seconds;
  void (*edit)(MetricsSample&);
  std::vector<std::string> raised;  // fingerprints
};

// Runs the passes on one engine, checking what each raises.
class Sequence {
public:
  Sequence() : engine_(std::make_unique<engine::testing::FakeSystemInfo>()) {}

  // Only the gaps between the passes' seconds matter. The engine's state carries across run calls
  // on the same Sequence, as in the Wi-Fi re-arm case.
  void run(const char* name, const std::vector<Pass>& passes) {
    const MonotonicInstant t0{};
    for (size_t i = 0; i < passes.size(); ++i) {
      MetricsSample s = calm();
      passes[i].edit(s);
      auto found = evaluate_threshold_rules(engine_, s, t0 + std::chrono::seconds(passes[i].at_seconds), builtin());
      std::vector<std::string> fingerprints;
      for (auto& f : found) fingerprints.push_back(f.fingerprint);
      EXPECT_EQ(fingerprints, passes[i].raised) << name << ", pass " << i << " at " << passes[i].at_seconds << " s";
      // Holds the findings of the final pass only, for field checks afterwards.
      last_ = std::move(found);
    }
  }

  ScanEngine engine_;
  std::vector<Finding> last_;
};

using V = std::vector<std::string>;

// The playbook source is consulted only when a finding is built: 0 times for a calm sample, and
// once for the single disk finding at 4 %.
TEST(ThresholdRules, AskForPlaybooksOnlyWhenARuleRaises) {
  test_support::CountingPlaybooks playbooks;
  ScanEngine engine(std::make_unique<engine::testing::FakeSystemInfo>());
  EXPECT_TRUE(evaluate_threshold_rules(engine, calm(), MonotonicInstant{}, playbooks.source()).empty());
  EXPECT_EQ(playbooks.asked(), 0);
  MetricsSample full = calm();
  full.disk_free_percent = 4;
  EXPECT_EQ(evaluate_threshold_rules(engine, full, MonotonicInstant{}, playbooks.source()).size(), 1u);
  EXPECT_EQ(playbooks.asked(), 1);
}

TEST(ThresholdRules, SustainedCpu) {
  // A reading above 90 must last 300 s: from 0 to 300 here. The 69 at 901 re-arms the rules, so a
  // new span runs from 902 to 1202. The busiest-process rule raises on the first high reading.
  Sequence().run("300 s exactly",
                 {{0, [](MetricsSample& s) { s.cpu_percent = 95; }, V{"threshold:process_cpu"}},
                  {299, [](MetricsSample& s) { s.cpu_percent = 92; }, V{}},
                  {300, [](MetricsSample& s) { s.cpu_percent = 91; }, V{"threshold:cpu"}},
                  {900, [](MetricsSample& s) { s.cpu_percent = 99; }, V{}},
                  {901, [](MetricsSample& s) { s.cpu_percent = 69; }, V{}},
                  {902, [](MetricsSample& s) { s.cpu_percent = 95; }, V{"threshold:process_cpu"}},
                  {1202, [](MetricsSample& s) { s.cpu_percent = 95; }, V{"threshold:cpu"}}});
  // 80 neither raises nor resets the timer started at 0, so 95 at 300 still completes the 300 s.
  Sequence().run("not reset between 70 and 90",
                 {{0, [](MetricsSample& s) { s.cpu_percent = 95; }, V{"threshold:process_cpu"}},
                  {100, [](MetricsSample& s) { s.cpu_percent = 80; }, V{}},
                  {300, [](MetricsSample& s) { s.cpu_percent = 95; }, V{"threshold:cpu"}}});
  // 90 does not start the CPU timer, though it raises the process rule. 70 does not reset the
  // timer started at 400, so 700 raises.
  Sequence().run("exact marks do nothing",
                 {{0, [](MetricsSample& s) { s.cpu_percent = 90; }, V{"threshold:process_cpu"}},
                  {400, [](MetricsSample& s) { s.cpu_percent = 95; }, V{}},
                  {600, [](MetricsSample& s) { s.cpu_percent = 70; }, V{}},
                  {700, [](MetricsSample& s) { s.cpu_percent = 95; }, V{"threshold:cpu"}}});
  // One second short of 300 raises nothing.
  Sequence().run("a fraction short of 300 s",
                 {{0, [](MetricsSample& s) { s.cpu_percent = 95; }, V{"threshold:process_cpu"}},
                  {299, [](MetricsSample& s) { s.cpu_percent = 95; }, V{}}});
}

TEST(ThresholdRules, SustainedMemoryAndProcessMemory) {
  Sequence seq;
  // Memory above 90 must last 180 s. 80 re-arms neither memory rule, while 74 re-arms both, so 91
  // at 402 raises the process rule again.
  seq.run("memory", {{0, [](MetricsSample& s) { s.memory_percent = 91; }, V{"threshold:process_memory"}},
                     {180, [](MetricsSample& s) { s.memory_percent = 91; }, V{"threshold:memory"}},
                     {200, [](MetricsSample& s) { s.memory_percent = 80; }, V{}},
                     {400, [](MetricsSample& s) { s.memory_percent = 91; }, V{}},
                     {401, [](MetricsSample& s) { s.memory_percent = 74; }, V{}},
                     {402, [](MetricsSample& s) { s.memory_percent = 91; }, V{"threshold:process_memory"}}});
  // Without a busiest-memory process the process rule does not raise and stays armed, so it raises
  // at 1 s once the process is back.
  Sequence().run("no busiest-memory process",
                 {{0,
                   [](MetricsSample& s) {
                     s.memory_percent = 95;
                     s.top_memory_process.reset();
                   },
                   V{}},
                  {1, [](MetricsSample& s) { s.memory_percent = 95; }, V{"threshold:process_memory"}}});
}

TEST(ThresholdRules, Disk) {
  Sequence seq;
  // 9.5 raises the lower level and 4 the critical one, each once. 12 and 15 re-arm nothing, and
  // only 16 does, so 4 at 8 s raises again.
  seq.run("levels", {{0,
                      [](MetricsSample& s) {
                        s.disk_free_percent = 9.5f;
                        s.disk_free_gb = 45.2;
                      },
                      V{"threshold:disk"}},
                     {1, [](MetricsSample& s) { s.disk_free_percent = 9; }, V{}},
                     {2, [](MetricsSample& s) { s.disk_free_percent = 4; }, V{"threshold:disk"}},
                     {3, [](MetricsSample& s) { s.disk_free_percent = 12; }, V{}},
                     {4, [](MetricsSample& s) { s.disk_free_percent = 4; }, V{}},
                     {5, [](MetricsSample& s) { s.disk_free_percent = 15; }, V{}},
                     {6, [](MetricsSample& s) { s.disk_free_percent = 8; }, V{}},
                     {7, [](MetricsSample& s) { s.disk_free_percent = 16; }, V{}},
                     {8, [](MetricsSample& s) { s.disk_free_percent = 4; }, V{"threshold:disk"}}});
  Sequence first;
  first.run("evidence", {{0,
                          [](MetricsSample& s) {
                            s.disk_free_percent = 9.5f;
                            s.disk_free_gb = 45.2;
                          },
                          V{"threshold:disk"}}});
  const Finding& f = first.last_.at(0);
  // Built from the free and total GB and the percent.
  EXPECT_EQ(f.evidence, "Free: 45.2 GB of 475.8 GB (9.5% free)");
  // The finding is critical even at 9.5 % free.
  EXPECT_EQ(f.severity, Severity::critical);
  EXPECT_EQ(f.category, Category::storage);
  EXPECT_EQ(f.title, "Storage is running low");
  EXPECT_EQ(f.source, "threshold");
}

// Marks Wi-Fi available. Passes that skip this helper keep calm()'s Wi-Fi fields, which the
// "unavailable" case relies on.
void wifi(MetricsSample& s, bool connected, std::optional<float> signal) {
  s.wifi_available = true;
  s.wifi_connected = connected;
  s.wifi_signal_percent = signal;
}

TEST(ThresholdRules, Wifi) {
  Sequence weak;
  // The weak-signal timer starts at the second sighting (10 s) and needs 120 s, so 129 raises
  // nothing and 130 raises.
  weak.run("weak signal", {{0, [](MetricsSample& s) { wifi(s, true, 30); }, V{}},  // first sight: state only
                           {10, [](MetricsSample& s) { wifi(s, true, 30); }, V{}},
                           {129, [](MetricsSample& s) { wifi(s, true, 30); }, V{}},
                           {130, [](MetricsSample& s) { wifi(s, true, 30); }, V{"threshold:wifi"}}});
  EXPECT_EQ(weak.last_.at(0).evidence, "Signal quality: 30%");
  EXPECT_EQ(weak.last_.at(0).title, "Wi\u2011Fi signal is weak");
  // Continues on the same engine. 40 does not re-arm, but 55 at 401 does, and 120 s after 402 the
  // rule raises again at 522.
  weak.run("re-arm", {{200, [](MetricsSample& s) { wifi(s, true, 40); }, V{}},
                      {400, [](MetricsSample& s) { wifi(s, true, 30); }, V{}},
                      {401, [](MetricsSample& s) { wifi(s, true, 55); }, V{}},
                      {402, [](MetricsSample& s) { wifi(s, true, 30); }, V{}},
                      {522, [](MetricsSample& s) { wifi(s, true, 30); }, V{"threshold:wifi"}}});

  Sequence dropped;
  // Only a change from connected to disconnected raises. Staying disconnected raises nothing, and
  // reconnecting lets the next drop raise.
  dropped.run("dropped between passes",
              {{0, [](MetricsSample& s) { wifi(s, true, 80); }, V{}},
               {10, [](MetricsSample& s) { wifi(s, false, std::nullopt); }, V{"threshold:wifi_disconnect"}},
               {20, [](MetricsSample& s) { wifi(s, false, std::nullopt); }, V{}},
               {30, [](MetricsSample& s) { wifi(s, true, 80); }, V{}},
               {40, [](MetricsSample& s) { wifi(s, false, std::nullopt); }, V{"threshold:wifi_disconnect"}}});
  // With no evidence given, the fingerprint stands as the evidence.
  EXPECT_EQ(dropped.last_.at(0).evidence, "threshold:wifi_disconnect");
  EXPECT_EQ(dropped.last_.at(0).title, "Wi\u2011Fi disconnected unexpectedly");

  // A disconnection seen first, with no earlier connected state, raises nothing.
  Sequence().run("first seen disconnected", {{0, [](MetricsSample& s) { wifi(s, false, std::nullopt); }, V{}},
                                             {10, [](MetricsSample& s) { wifi(s, true, 80); }, V{}}});
  // The unavailable pass at 20 s clears the earlier state, so neither the disconnection nor the
  // weak signal raises at 200 s.
  Sequence().run("unavailable forgets the state",
                 {{0, [](MetricsSample& s) { wifi(s, true, 30); }, V{}},
                  {10, [](MetricsSample& s) { wifi(s, true, 30); }, V{}},
                  {20, [](MetricsSample&) {}, V{}},
                  {30, [](MetricsSample& s) { wifi(s, false, std::nullopt); }, V{}},
                  {200, [](MetricsSample& s) { wifi(s, true, 30); }, V{}}});
}

TEST(ThresholdRules, BusiestProcessCpu) {
  Sequence seq;
  // 86 raises and 80 does not re-arm, so the second 86 stays quiet. 65 re-arms, so 86 at 4 s
  // raises again.
  seq.run("process cpu", {{0, [](MetricsSample& s) { s.cpu_percent = 86; }, V{"threshold:process_cpu"}},
                          {1, [](MetricsSample& s) { s.cpu_percent = 80; }, V{}},
                          {2, [](MetricsSample& s) { s.cpu_percent = 86; }, V{}},
                          {3, [](MetricsSample& s) { s.cpu_percent = 65; }, V{}},
                          {4, [](MetricsSample& s) { s.cpu_percent = 86; }, V{"threshold:process_cpu"}}});
  const Finding& f = seq.last_.at(0);
  EXPECT_EQ(f.title, "High CPU: backup.exe (97%)");
  EXPECT_EQ(f.evidence, "backup.exe (97%)");
  EXPECT_EQ(f.summary, "One program is using most of the processor, which slows everything else down.");
  EXPECT_EQ(f.severity, Severity::warning);

  // A NaN reading leaves the rule raised, so 86 afterwards raises nothing.
  Sequence().run("NaN neither raises nor re-arms",
                 {{0, [](MetricsSample& s) { s.cpu_percent = 86; }, V{"threshold:process_cpu"}},
                  {1, [](MetricsSample& s) { s.cpu_percent = std::numeric_limits<float>::quiet_NaN(); }, V{}},
                  {2, [](MetricsSample& s) { s.cpu_percent = 86; }, V{}}});
}

TEST(ThresholdRules, FindingTexts) {
  // With no playbooks, generic texts are used, and the fingerprint stands in as evidence when none
  // is given.
  Finding none = build_threshold_finding({}, "threshold:cpu", Category::performance, std::nullopt);
  EXPECT_EQ(none, (Finding{"threshold:cpu", "Device health threshold crossed",
                           "Mervane noticed a sustained resource or connectivity problem.",
                           {"Open Task Manager and review resource use."}, "threshold:cpu", "threshold",
                           Severity::warning, Category::performance, std::nullopt, std::nullopt, false}));
  // With the built-in playbooks, the title and the four steps come from the playbook, and the
  // given evidence is kept.
  Finding cpu = build_threshold_finding(builtin(), "threshold:cpu", Category::performance, "x.exe (99%)");
  EXPECT_EQ(cpu.title, "CPU has been working hard");
  EXPECT_EQ(cpu.evidence, "x.exe (99%)");
  EXPECT_EQ(cpu.steps.size(), 4u);
  EXPECT_EQ(build_threshold_finding(builtin(), "threshold:memory", Category::performance, std::nullopt).evidence,
            "threshold:memory");
}

TEST(ThresholdRules, FreshEngine) {
  ScanEngine e(std::make_unique<engine::testing::FakeSystemInfo>());
  // A fresh engine has no timers, no raised flags and no notification counts.
  EXPECT_FALSE(e.cpu_high_since || e.memory_high_since || e.wifi_weak_since);
  EXPECT_FALSE(e.cpu_raised || e.memory_raised || e.wifi_weak_raised || e.disk_low_raised ||
               e.disk_critical_raised || e.process_cpu_raised || e.process_memory_raised);
  EXPECT_EQ(e.wifi_prev_state, 2);
  EXPECT_TRUE(e.notified_counts.empty());
}

}  // namespace
}  // namespace mervane_lib::rules
