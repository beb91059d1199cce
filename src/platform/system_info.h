#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mervane_lib::platform {

// One running process as of the latest process refresh.
struct ProcessInfo {
  std::string name;              // UTF-8, invalid sequences replaced
  float cpu_percent = 0.0f;      // since the previous process refresh; may pass 100 on several cores
  std::uint64_t memory_bytes = 0;  // resident memory
};

// One mounted volume.
struct DiskInfo {
  std::string mount_point;
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
  bool removable = false;
};

// A long-lived view of the machine's load. Figures change only when the matching refresh
// runs, so that CPU use can be measured between two refreshes of the same handle. Kept
// abstract so that the rules built on it can be fed a fake machine.
class SystemInfo {
public:
  virtual ~SystemInfo() = default;

  // Overall CPU use in percent between the two latest refresh_cpu calls.
  virtual void refresh_cpu() = 0;
  virtual float cpu_usage() const = 0;

  // Physical memory in bytes.
  virtual void refresh_memory() = 0;
  virtual std::uint64_t total_memory() const = 0;
  virtual std::uint64_t available_memory() const = 0;

  // Every running process; those that ended since the previous refresh are gone.
  virtual void refresh_processes() = 0;
  virtual const std::vector<ProcessInfo>& processes() const = 0;

  // The mounted disks, listed afresh on every call.
  virtual std::vector<DiskInfo> list_disks() = 0;
};

// The machine's own handle, already refreshed once in full (CPU, memory, processes).
std::unique_ptr<SystemInfo> open_system_info();

}  // namespace mervane_lib::platform
