#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace mervane_lib::platform {

// Writes a file for the user in place: created when missing (with the usual permissions, not
// owner-only), its old contents replaced otherwise. Failures carry the system's message.
Status write_user_file(const std::string& path, std::string_view bytes);

}  // namespace mervane_lib::platform
