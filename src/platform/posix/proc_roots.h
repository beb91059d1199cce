#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/system_info.h"
#include "platform/wifi.h"

namespace mervane_lib::platform {

// A process's CPU time over all its threads in nanoseconds, from the kernel's CPU clock of that
// process; nothing when it cannot be read.
std::optional<std::uint64_t> read_process_cpu_ns(long pid);
// The monotonic time in nanoseconds.
std::uint64_t read_monotonic_ns();

// Where the POSIX facilities read the kernel's view of the machine; tests point these at a
// captured tree, and give the clocks that measure each process's CPU use figures of their own.
struct ProcRoots {
  std::string proc = "/proc";
  std::string sys = "/sys";
  std::function<std::optional<std::uint64_t>(long pid)> process_cpu_ns = read_process_cpu_ns;
  std::function<std::uint64_t()> monotonic_ns = read_monotonic_ns;
};

// A system-information handle over the given trees, already refreshed once in full.
std::unique_ptr<SystemInfo> open_system_info_at(ProcRoots roots);

// The Wi-Fi state read from <sys>/class/net and <proc>/net/wireless.
WifiStatus query_wifi_status_at(const ProcRoots& roots);

// Whether <proc>/<pid> is a whole process (not one thread of another) that has not exited,
// named after the tray application.
bool is_tray_process_at(const ProcRoots& roots, std::uint32_t pid);

}  // namespace mervane_lib::platform
