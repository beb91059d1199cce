#pragma once

#include <string>

namespace mervane_lib::platform {

// Whether the file system reports metadata for the path (UTF-8): an existing file or folder
// that can be looked at, symbolic links followed.
bool path_has_metadata(const std::string& path);

// Whether the path names an existing folder (symbolic links followed).
bool path_is_folder(const std::string& path);

}  // namespace mervane_lib::platform
