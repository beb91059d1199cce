#include "platform/environment.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace mervane_lib::platform {

// The process environment block itself, not the C runtime's copy of it: that is what a child
// started with CreateProcessW inherits.

std::optional<std::string> get_env(const std::string& name) {
  const std::wstring wname = win32::widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return win32::from_wide(value);
    }
    value.resize(n);  // n counts the terminating null when the buffer was too small
  }
}

void set_env(const std::string& name, const std::string& value) {
  ::SetEnvironmentVariableW(win32::widen(name).c_str(), win32::widen(value).c_str());
}

}  // namespace mervane_lib::platform
