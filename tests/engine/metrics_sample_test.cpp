/*
 * Checks sample_metrics against FakeSystemInfo and a recorded SampleEnvironment: the fake and the
 * environment write into one call list, so the test can check the step order, with CPU refreshed
 * twice around a 200 ms pause, then processes, disks and Wi-Fi. Other tests pin how degenerate
 * figures are clamped, that the percent helpers work in single precision, and that a live sample
 * on the real machine gives figures in range.
 */
#include "engine/metrics_sample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/fake_system_info.h"

namespace mervane_lib::engine {
namespace {

using testing::FakeSystemInfo;
constexpr std::uint64_t GiB = 1ull << 30;

// Shares the fake's call list, so Wi-Fi queries and pauses land between the system calls in the
// order they happen.
struct Recorder {
  std::vector<std::string>* calls;
  platform::WifiStatus wifi;
  SampleEnvironment environment(std::vector<std::string> candidates = {"C:\\Windows", "C:\\"}) {
    SampleEnvironment env;
    env.disk_candidates = std::move(candidates);
    // Captures this, so the Recorder must outlive every use of the returned environment; each test
    // keeps it alive across sample_metrics.
    env.query_wifi = [this] {
      calls->push_back("wifi");
      return wifi;
    };
    // Records the pause instead of sleeping, so these tests do not wait the 200 ms.
    env.pause = [this](std::chrono::milliseconds d) { calls->push_back("pause " + std::to_string(d.count())); };
    return env;
  }
};

TEST(MetricsSample, StepsInOrderAndFieldsFilled) {
  FakeSystemInfo sys;
  sys.cpu = 37.5f;
  sys.total = 16 * GiB;
  sys.available = 4 * GiB;
  sys.process_list = {{"svchost.exe", 2.0f, 50ull << 20}, {"chrome.exe", 61.7f, 2200ull << 20}};
  sys.disks = {{"D:\\", 100 * GiB, 50 * GiB, false}, {"C:\\", 500 * GiB, 125 * GiB, false}};
  Recorder rec{&sys.calls, {true, true, 62.0f}};

  MetricsSample s = sample_metrics(sys, rec.environment());
  EXPECT_EQ(sys.calls,
            (std::vector<std::string>{"cpu", "memory", "pause 200", "cpu", "processes", "disks", "wifi"}));
  EXPECT_EQ(s.cpu_percent, 37.5f);
  EXPECT_EQ(s.memory_percent, 75.0f);
  EXPECT_EQ(s.disk_free_percent, 25.0f);
  EXPECT_EQ(s.disk_total_gb, 500.0);
  EXPECT_EQ(s.disk_free_gb, 125.0);
  EXPECT_EQ(s.wifi_signal_percent, 62.0f);
  EXPECT_TRUE(s.wifi_connected);
  EXPECT_TRUE(s.wifi_available);
  EXPECT_EQ(s.top_cpu_process, "chrome.exe (62%)");
  EXPECT_EQ(s.top_memory_process, "chrome.exe (2200 MB)");
  // sample_metrics runs no latency probes, so that list stays empty.
  EXPECT_TRUE(s.latency.empty());
}

TEST(MetricsSample, WifiStates) {
  struct Case {
    const char* name;
    platform::WifiStatus wifi;
    bool available;
  } cases[] = {
      {"no Wi-Fi hardware", {false, false, std::nullopt}, false},
      {"present but disconnected", {true, false, std::nullopt}, true},
      {"connected", {true, true, 62.0f}, true},
  };
  for (const auto& c : cases) {
    FakeSystemInfo sys;
    Recorder rec{&sys.calls, c.wifi};
    MetricsSample s = sample_metrics(sys, rec.environment());
    // Available follows whether Wi-Fi hardware is present; connected and signal are passed through
    // as reported.
    EXPECT_EQ(s.wifi_available, c.available) << c.name;
    EXPECT_EQ(s.wifi_connected, c.wifi.connected) << c.name;
    EXPECT_EQ(s.wifi_signal_percent, c.wifi.signal_percent) << c.name;
  }
}

// CPU is clamped into 0..100 with NaN taken as 0, and memory is 0 when the total is 0; with no
// disk or a zero-size disk the total comes out as 1/GiB GB, one byte, with 0 free, while a disk
// reporting more free than size gives 100% but keeps its raw GB figures.
TEST(MetricsSample, DegenerateFiguresFallBackWithoutNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float cpu;
    std::uint64_t total, available;
    std::vector<platform::DiskInfo> disks;
    float cpu_percent, memory_percent, disk_free_percent;
    double disk_total_gb, disk_free_gb;
  } cases[] = {
      {"no disk, no memory figures", 0.0f, 0, 0, {}, 0.0f, 0.0f, 0.0f, 1.0 / GiB, 0.0},
      {"negative cpu", -3.0f, 1, 0, {}, 0.0f, 100.0f, 0.0f, 1.0 / GiB, 0.0},
      {"NaN cpu", nan, 1, 1, {}, 0.0f, 0.0f, 0.0f, 1.0 / GiB, 0.0},
      {"cpu over 100", 130.0f, 8, 2, {}, 100.0f, 75.0f, 0.0f, 1.0 / GiB, 0.0},
      {"more available than total", 10.0f, 4 * GiB, 8 * GiB, {}, 10.0f, 100.0f, 0.0f, 1.0 / GiB, 0.0},
      {"zero-size disk", 10.0f, 0, 0, {{"C:\\", 0, 0, false}}, 10.0f, 0.0f, 0.0f, 1.0 / GiB, 0.0},
      {"disk reports more free than size", 10.0f, 0, 0, {{"C:\\", GiB, 2 * GiB, false}}, 10.0f, 0.0f, 100.0f, 1.0,
       2.0},
  };
  for (const auto& c : cases) {
    FakeSystemInfo sys;
    sys.cpu = c.cpu;
    sys.total = c.total;
    sys.available = c.available;
    sys.disks = c.disks;
    Recorder rec{&sys.calls, {}};
    MetricsSample s = sample_metrics(sys, rec.environment());
    EXPECT_EQ(s.cpu_percent, c.cpu_percent) << c.name;
    EXPECT_EQ(s.memory_percent, c.memory_percent) << c.name;
    EXPECT_EQ(s.disk_free_percent, c.disk_free_percent) << c.name;
    EXPECT_DOUBLE_EQ(s.disk_total_gb, c.disk_total_gb) << c.name;
    EXPECT_DOUBLE_EQ(s.disk_free_gb, c.disk_free_gb) << c.name;
    // The fake lists no processes, so there is no top process to name.
    EXPECT_FALSE(s.top_cpu_process) << c.name;
  }
}

TEST(MetricsSample, PercentArithmeticIsSinglePrecision) {
  // In double precision these would fall just short of 100; in float the byte counts round first.
  const std::uint64_t total = (1ull << 40) + 1, available = 1;
  EXPECT_EQ(memory_used_percent(total, available), 100.0f);
  EXPECT_EQ(disk_free_percent(total, total - 1), 100.0f);
  EXPECT_EQ(memory_used_percent(16 * GiB, 4 * GiB), 75.0f);
  // 3 bytes total and 1 free: the expected value is the float product itself, not a rounded third
  // of 100.
  EXPECT_EQ(disk_free_percent(3, 1), 1.0f / 3.0f * 100.0f);
}

// The real machine through the real environment: blocks 200 ms.
TEST(MetricsSample, LiveSample) {
  auto sys = platform::open_system_info();
  MetricsSample s = sample_metrics(*sys);
  EXPECT_GE(s.cpu_percent, 0.0f);
  EXPECT_LE(s.cpu_percent, 100.0f);
  EXPECT_GT(s.memory_percent, 0.0f);
  EXPECT_LE(s.disk_free_percent, 100.0f);
  EXPECT_GT(s.disk_total_gb, 0.0);
  // Expects the real machine to list at least one named process, so both top entries are filled.
  EXPECT_TRUE(s.top_cpu_process);
  EXPECT_TRUE(s.top_memory_process);
}

}  // namespace
}  // namespace mervane_lib::engine
