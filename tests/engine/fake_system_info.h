/*
 * A SystemInfo double whose figures are public fields the test sets; getters return them, and
 * every refresh or disk listing appends its name to calls, so a test can check the order of the
 * sampling steps.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/system_info.h"

namespace mervane_lib::engine::testing {

// A machine whose figures a test sets; records the order of the calls made on it.
class FakeSystemInfo : public platform::SystemInfo {
public:
  float cpu = 0.0f;
  std::uint64_t total = 0;
  std::uint64_t available = 0;
  std::vector<platform::ProcessInfo> process_list;
  std::vector<platform::DiskInfo> disks;
  // Getters record nothing, so only the refresh calls and list_disks appear here, as "cpu",
  // "memory", "processes" and "disks".
  std::vector<std::string> calls;

  void refresh_cpu() override { calls.push_back("cpu"); }
  float cpu_usage() const override { return cpu; }
  void refresh_memory() override { calls.push_back("memory"); }
  std::uint64_t total_memory() const override { return total; }
  std::uint64_t available_memory() const override { return available; }
  void refresh_processes() override { calls.push_back("processes"); }
  const std::vector<platform::ProcessInfo>& processes() const override { return process_list; }
  std::vector<platform::DiskInfo> list_disks() override {
    calls.push_back("disks");
    return disks;
  }
};

}  // namespace mervane_lib::engine::testing
