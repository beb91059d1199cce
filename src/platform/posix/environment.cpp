/*
 * Reads and sets process environment variables through the C library; an unset variable reads as
 * nothing, unlike an empty one.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace mervane_lib::platform {

std::optional<std::string> get_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

// The final 1 makes setenv overwrite a value already set.
void set_env(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

}  // namespace mervane_lib::platform
