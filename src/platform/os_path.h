#pragma once

#include <string_view>

#include "base/error.h"

namespace mervane_lib::platform {

inline constexpr const char* kPathWithNul = "path contains a NUL character";

// The system's file calls read a path only up to its first NUL character, so a path text that
// holds one (a settings value may) would name another file: the one named by the text before
// it. Such a text names no file, and every facility that hands a path to the system refuses it.
inline Status check_os_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return Error(kPathWithNul);
  return ok_status();
}

}  // namespace mervane_lib::platform
