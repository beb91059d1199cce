#pragma once

// Text conversions for the win32 files of the platform layer (wchar_t is UTF-16 there).

#include <string>
#include <string_view>

#include "base/utf16.h"

namespace mervane_lib::platform {

inline std::wstring to_wide(std::string_view utf8) {
  const std::u16string u = utf8_to_utf16(utf8);
  return std::wstring(u.begin(), u.end());
}

// An unpaired surrogate gives invalid UTF-8 (see utf16_to_utf8).
inline std::string from_wide(std::wstring_view wide) {
  return utf16_to_utf8(std::u16string(wide.begin(), wide.end()));
}

}  // namespace mervane_lib::platform
