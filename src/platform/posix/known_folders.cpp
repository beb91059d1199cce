#include "platform/known_folders.h"

#include "base/utf8.h"
#include "platform/environment.h"

namespace mervane_lib::platform {

namespace {

std::optional<std::string> non_empty_env(const char* name) {
  auto value = get_env(name);
  if (!value || value->empty()) return std::nullopt;
  return utf8_lossy(*value);
}

}  // namespace

std::optional<std::string> local_app_data_folder() {
  // A relative XDG_DATA_HOME is invalid by the XDG rules and ignored.
  if (auto xdg = non_empty_env("XDG_DATA_HOME"); xdg && xdg->front() == '/') return xdg;
  auto home = profile_folder();
  if (!home) return std::nullopt;
  return *home + (home->back() == '/' ? "" : "/") + ".local/share";
}

std::optional<std::string> profile_folder() { return non_empty_env("HOME"); }

}  // namespace mervane_lib::platform
