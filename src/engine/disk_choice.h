#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_info.h"

namespace mervane_lib::engine {

// The comparison form of a path: "/" turned into "\", ASCII letters lower-cased, and a bare
// drive ("C:") given its root ("c:\").
std::string normalize_drive_path(std::string_view path);

// Where the system is said to live, as the environment and the platform report it.
struct DiskCandidateSources {
  std::optional<std::string> system_drive;  // SystemDrive
  std::optional<std::string> windir;        // WINDIR
  std::optional<std::string> profile_folder;
  std::optional<std::string> executable_path;
};

// The candidate paths in the order they are tried against the mount points.
std::vector<std::string> disk_candidate_paths(const DiskCandidateSources& sources);

// The disk that holds the system: the non-removable disk whose mount point matches a
// candidate most specifically, else the C: root, else the first fixed disk, else the first
// disk. Nothing only when there is no disk at all.
std::optional<platform::DiskInfo> choose_disk(const std::vector<platform::DiskInfo>& disks,
                                              const std::vector<std::string>& candidates);

}  // namespace mervane_lib::engine
