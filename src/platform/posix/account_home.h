#pragma once

// Where the POSIX build finds the user's profile folder. A program started without HOME (a
// system service given no user, say) still belongs to an account; tests give the account's
// entry themselves.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace mervane_lib::platform {

// The home folder of the real user's entry in the password database, as stored; nothing when
// the user has no entry.
std::optional<std::string> account_home_folder();

// The account's home folder asked of a lookup once: the first call asks, every later one gives
// that first answer. Behind the password database there may be a directory service, where each
// lookup is a round trip over the network, and an account's home does not move while the
// program runs.
class AccountHomeOnce {
public:
  explicit AccountHomeOnce(std::function<std::optional<std::string>()> lookup) : lookup_(std::move(lookup)) {}
  std::optional<std::string> operator()() {
    std::call_once(asked_, [this] { home_ = lookup_(); });
    return home_;
  }

private:
  std::function<std::optional<std::string>()> lookup_;
  std::once_flag asked_;
  std::optional<std::string> home_;
};

// HOME's value as UTF-8 (characters without a Unicode form become U+FFFD); when HOME is unset
// or empty, the account's home the same way, an empty one counting as none.
std::optional<std::string> profile_folder_from(const std::optional<std::string>& home_env,
                                               const std::function<std::optional<std::string>()>& account_home);

}  // namespace mervane_lib::platform
