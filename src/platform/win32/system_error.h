#pragma once

// The system's own message for a Windows error code, for the Windows facilities.

#include <windows.h>

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/message_inserts.h"
#include "platform/win32/wide_text.h"

namespace mervane_lib::platform::win32 {

// The message for an error code from `module`'s message table, or the system's when that has
// none (or no module is given); empty when neither knows the code. An error code brings no insert
// values of its own, so "%1" is filled with `insert` (a path, say) or dropped, never shown.
inline std::string system_message(DWORD code, HMODULE module = nullptr, std::string_view insert = {}) {
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  if (module) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
  if (buffer) ::LocalFree(buffer);
  return fill_message_inserts(narrow_lossy(text), insert);
}

// The message as an error, without its closing full stop; "error {code}" when the system has none.
inline Error system_error(DWORD code, std::string_view insert = {}) {
  std::string text = system_message(code, nullptr, insert);
  while (!text.empty() && text.back() == '.') text.pop_back();
  return Error(text.empty() ? "error " + std::to_string(code) : text);
}

// The message for the calling thread's last error.
inline Error last_system_error() { return system_error(::GetLastError()); }

}  // namespace mervane_lib::platform::win32
