#pragma once

#include <optional>
#include <string>

namespace mervane_lib::platform {

// The user's local application-data folder as UTF-8 (characters without a Unicode form become
// U+FFFD), or nothing when the system cannot tell it. On POSIX: $XDG_DATA_HOME, else
// ~/.local/share.
std::optional<std::string> local_app_data_folder();

// The user's profile (home) folder as UTF-8, or nothing when the system cannot tell it. On
// POSIX: $HOME, else the home of the real user's entry in the password database.
std::optional<std::string> profile_folder();

}  // namespace mervane_lib::platform
