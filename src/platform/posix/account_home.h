#pragma once

// Where the POSIX build finds the user's profile folder. A program started without HOME (a
// system service given no user, say) still belongs to an account; tests give the account's
// entry themselves.

#include <functional>
#include <optional>
#include <string>

namespace mervane_lib::platform {

// The home folder of the real user's entry in the password database, as stored; nothing when
// the user has no entry.
std::optional<std::string> account_home_folder();

// HOME's value as UTF-8 (characters without a Unicode form become U+FFFD); when HOME is unset
// or empty, the account's home the same way, an empty one counting as none.
std::optional<std::string> profile_folder_from(const std::optional<std::string>& home_env,
                                               const std::function<std::optional<std::string>()>& account_home);

}  // namespace mervane_lib::platform
