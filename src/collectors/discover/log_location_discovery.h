#pragma once

#include <vector>

#include "collectors/discover/discovered_location.h"

namespace mervane_lib {
struct AppSettings;
}

namespace mervane_lib::collectors::discover {

inline constexpr const char* kLogTarget = "mervane_lib::collectors::discover";

// The log files and folders that exist among the well-known places and the applications' log
// folders, each with its log-file count and whether the settings already watch or exclude it,
// sorted with the most useful new suggestions first. Reads only the file system and the
// environment; never fails.
std::vector<DiscoveredLocation> run_log_location_discovery(const AppSettings& settings);

}  // namespace mervane_lib::collectors::discover
