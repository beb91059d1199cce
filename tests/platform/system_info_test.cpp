#include "platform/system_info.h"

#include <gtest/gtest.h>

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
