#pragma once

#include <string>

namespace mervane_lib::platform {

// Whether the file system reports metadata for the path (UTF-8): an existing file or folder
// that can be looked at, symbolic links followed.
bool path_has_metadata(const std::string& path);

// Whether the path names an existing folder (symbolic links followed).
bool path_is_folder(const std::string& path);

// The absolute name of what the path names, symbolic links followed: for an existing file its
// own final name, for a missing one its folder's final name and the name given. The path as
// given when not even its folder can be resolved.
std::string resolved_path(const std::string& path);

// Whether two paths name the same place once resolved; ASCII letter case is ignored on Windows,
// whose file systems do.
bool paths_name_same_place(const std::string& a, const std::string& b);

}  // namespace mervane_lib::platform
