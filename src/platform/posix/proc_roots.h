#pragma once

#include <memory>
#include <string>

#include "platform/system_info.h"
#include "platform/wifi.h"

namespace mervane_lib::platform {

// Where the POSIX facilities read the kernel's view of the machine; tests point these at a
// captured tree.
struct ProcRoots {
  std::string proc = "/proc";
  std::string sys = "/sys";
};

// A system-information handle over the given trees, already refreshed once in full.
std::unique_ptr<SystemInfo> open_system_info_at(ProcRoots roots);

// The Wi-Fi state read from <sys>/class/net and <proc>/net/wireless.
WifiStatus query_wifi_status_at(const ProcRoots& roots);

}  // namespace mervane_lib::platform
