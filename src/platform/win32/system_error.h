#pragma once

// The system's own message for a Windows error code, for the Windows facilities.

#include <windows.h>

#include <string>

#include "base/error.h"
#include "platform/win32/wide_text.h"

namespace mervane_lib::platform::win32 {

inline Error system_error(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n ? std::wstring(buffer, n) : L"error " + std::to_wstring(code);
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.')) text.pop_back();
  return Error(narrow_lossy(text));
}

// The message for the calling thread's last error.
inline Error last_system_error() { return system_error(::GetLastError()); }

}  // namespace mervane_lib::platform::win32
