/*
 * Finds the user's home folder and the local data folder on POSIX. The home folder comes from a
 * non-empty HOME. Only when HOME is unset or empty is it taken from the account's password entry.
 * The data folder prefers an absolute XDG_DATA_HOME and otherwise appends .local/share to the home
 * folder. Results pass through utf8_lossy.
 */
#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/utf8.h"
#include "platform/environment.h"
#include "platform/posix/account_home.h"

namespace mervane_lib::platform {

namespace {

// An empty value counts as unset, and bytes that are not UTF-8 are replaced rather than rejected.
std::optional<std::string> non_empty(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  return utf8_lossy(*value);
}

}  // namespace

std::optional<std::string> account_home_folder() {
  const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system sets no limit, so 1024 bytes are used then.
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    // Entries longer than the system's hint exist; a larger buffer is asked for, within reason.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || !found || !found->pw_dir) return std::nullopt;
    return std::string(found->pw_dir);
  }
}

std::optional<std::string> profile_folder_from(const std::optional<std::string>& home_env,
                                               const std::function<std::optional<std::string>()>& account_home) {
  if (auto home = non_empty(home_env)) return home;
  return non_empty(account_home());
}

std::optional<std::string> local_app_data_folder() {
  // A relative XDG_DATA_HOME is invalid by the XDG rules and ignored.
  if (auto xdg = non_empty(get_env("XDG_DATA_HOME")); xdg && xdg->front() == '/') return xdg;
  auto home = profile_folder();
  if (!home) return std::nullopt;
  // A slash is added only when the home lacks one: "/home/u" gives "/home/u/.local/share", "/"
  // gives "/.local/share".
  return *home + (home->back() == '/' ? "" : "/") + ".local/share";
}

std::optional<std::string> profile_folder() {
  // A function-local static, built once on the first call.
  static AccountHomeOnce account_home(account_home_folder);
  return profile_folder_from(get_env("HOME"), [] { return account_home(); });
}

}  // namespace mervane_lib::platform
