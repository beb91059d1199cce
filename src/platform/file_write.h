#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace mervane_lib::platform {

// Writes a file for the user whole: the bytes go to a new file in the same folder, which is
// flushed to the disk and then renamed over the path, so that the path holds either its old
// contents or all of the new ones. A new file gets the usual permissions (not owner-only); a
// replaced one keeps its own. On failure the temporary file is removed and an existing file
// is left as it was. Failures carry the system's message.
Status write_user_file(const std::string& path, std::string_view bytes);

}  // namespace mervane_lib::platform
