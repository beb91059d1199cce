#pragma once

// UTF-16 <-> UTF-8 conversion for the Windows facilities.

#include <windows.h>

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/utf16.h"
#include "platform/os_path.h"

namespace mervane_lib::platform::win32 {

// UTF-8 from UTF-16; an unpaired surrogate becomes U+FFFD.
inline std::string narrow_lossy(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// UTF-8 from UTF-16 with an unpaired surrogate kept as its own three bytes (see utf16_to_utf8),
// so a value read from the system (an argument, a variable) can be handed back unchanged.
inline std::string from_wide(std::wstring_view wide) {
  return utf16_to_utf8(std::u16string(wide.begin(), wide.end()));
}

// UTF-16 from UTF-8; an invalid sequence becomes U+FFFD.
inline std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// A path for the system's wide calls, which end it at a NUL character as the narrow ones do.
inline Result<std::wstring> wide_path(std::string_view path) {
  if (Status usable = check_os_path(path); !usable) return std::move(usable).error();
  return widen(path);
}

}  // namespace mervane_lib::platform::win32
