#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/system_info.h"

namespace mervane_lib::engine {

// Display texts of the busiest named processes: "name (12%)" and "name (340 MB)".
struct BusiestProcesses {
  std::optional<std::string> top_cpu;
  std::optional<std::string> top_memory;
};

// One walk over the list in its own order; on equal figures the earlier process is named.
BusiestProcesses busiest_processes(const std::vector<platform::ProcessInfo>& processes);

}  // namespace mervane_lib::engine
