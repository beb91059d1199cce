#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/path_style.h"

namespace mervane_lib::collectors::discover {

// Where discovery looks, before anything is looked up on disk.
struct CandidateSources {
  std::vector<std::string> fixed;            // well-known log files and folders, taken as they are
  std::vector<std::string> app_data_roots;   // application-data folders, listed one level deep
  std::vector<std::string> log_folder_names;  // the subfolder names of an application that hold logs
};

using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// On Windows the servicing logs under WINDIR (or "C:\Windows") and the "logs" folders of the
// applications under LOCALAPPDATA, APPDATA and ProgramData. On POSIX the system's logs under
// /var/log and the "logs" or "log" folders of the applications under the XDG data, state and config
// folders (defaults below the home folder). An empty variable counts as unset.
CandidateSources candidate_sources(PathStyle style, const EnvLookup& env, const std::optional<std::string>& home);

// The candidate locations in order: the fixed ones, then for each application-data folder and each
// of its entries that is a folder (links followed), in listing order, each log subfolder that is a
// folder. Folders that cannot be listed add nothing.
std::vector<std::string> collect_candidates(const CandidateSources& sources,
                                            PathStyle style = kNativePathStyle);

}  // namespace mervane_lib::collectors::discover
