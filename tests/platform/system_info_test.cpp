#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/prctl.h>
#include <unistd.h>
#include "support/forked_child.h"
#endif

#include "platform/process_info.h"
#include "platform/wifi.h"

namespace mervane_lib::platform {
namespace {

// The real machine: only what holds everywhere, including containers and wine.
TEST(SystemInfo, LiveMachineFiguresAreSane) {
  auto info = open_system_info();
  info->refresh_cpu();
  info->refresh_memory();
  info->refresh_processes();
  EXPECT_GE(info->cpu_usage(), 0.0f);
  EXPECT_LE(info->cpu_usage(), 100.0f);
  EXPECT_GT(info->total_memory(), 0u);
  EXPECT_LE(info->available_memory(), info->total_memory());
  EXPECT_FALSE(info->processes().empty());
  bool found_self = false;
  for (const auto& p : info->processes()) {
    EXPECT_GE(p.cpu_percent, 0.0f);
    if (p.name.rfind("mervane_tests", 0) == 0) found_self = true;
  }
  EXPECT_TRUE(found_self);
  for (const auto& d : info->list_disks()) {
    EXPECT_FALSE(d.mount_point.empty());
    EXPECT_LE(d.available_bytes, d.total_bytes) << d.mount_point;
  }
}

#ifndef _WIN32
std::optional<float> cpu_of(const SystemInfo& info, std::string_view name_prefix) {
  for (const auto& p : info.processes()) {
    if (p.name.rfind(name_prefix, 0) == 0) return p.cpu_percent;
  }
  return std::nullopt;
}

// A child process of its own name: busy in a tight loop, or asleep, until killed.
class NamedChild {
public:
  NamedChild(const std::string& name, bool busy)
      : name_(name), child_([&] {
          ::prctl(PR_SET_NAME, name.c_str());
          if (busy) {
            for (;;) asm volatile("" ::: "memory");
          }
          for (;;) ::pause();
        }) {}

  bool started() const { return child_.started(); }
  const std::string& name() const { return name_; }
  // The CPU time it has used, from the scheduler's own count (its only thread's run time).
  double cpu_seconds() const {
    std::ifstream in("/proc/" + std::to_string(child_.pid()) + "/schedstat");
    unsigned long long ns = 0;
    in >> ns;
    return static_cast<double>(ns) / 1e9;
  }

private:
  std::string name_;
  test_support::ForkedChild child_;
};

// One busy process and one asleep, measured over short windows: the busy one reads the share of a
// core it got, never more than one core, and the sleeping one nothing. (The Windows build under
// wine lists only wine's own processes, so this test is the native build's.)
TEST(SystemInfo, BusyProcessReadsOneCoreOverShortWindows) {
  NamedChild busy("busy-" + std::to_string(::getpid()), true);
  NamedChild idle("idle-" + std::to_string(::getpid()), false);
  ASSERT_TRUE(busy.started() && idle.started());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto info = open_system_info();
  const auto wall_start = std::chrono::steady_clock::now();
  const double cpu_start = busy.cpu_seconds();
  std::vector<float> busy_figures;
  for (int window = 0; window < 5; ++window) {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    info->refresh_processes();
    std::optional<float> busy_figure = cpu_of(*info, busy.name());
    std::optional<float> idle_figure = cpu_of(*info, idle.name());
    ASSERT_TRUE(busy_figure && idle_figure);
    busy_figures.push_back(*busy_figure);
    EXPECT_LE(*busy_figure, 115.0f) << "window " << window;
    EXPECT_LE(*idle_figure, 5.0f) << "window " << window;
  }
  const double share = (busy.cpu_seconds() - cpu_start) /
                       std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  double mean = 0;
  for (float figure : busy_figures) mean += figure / static_cast<double>(busy_figures.size());
  // On a loaded machine the child gets less than a core; the figures follow what it got.
  EXPECT_NEAR(mean, share * 100.0, 15.0);
}
#endif

TEST(SystemInfo, WifiAnswersWithoutFailing) {
  WifiStatus s = query_wifi_status();
  if (s.connected) {
    EXPECT_TRUE(s.adapter_present);
  } else {
    EXPECT_FALSE(s.signal_percent.has_value());
  }
}

TEST(SystemInfo, ExecutablePathNamesTheTestProgram) {
  auto path = current_executable_path();
  ASSERT_TRUE(path);
  EXPECT_NE(path->find("mervane_tests"), std::string::npos) << *path;
}

}  // namespace
}  // namespace mervane_lib::platform
