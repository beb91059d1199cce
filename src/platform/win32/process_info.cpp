/*
 * Finds the full path of the running executable, doubling the buffer from MAX_PATH until the name
 * fits.
 */
#include "platform/process_info.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace mervane_lib::platform {

std::optional<std::string> current_executable_path() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::nullopt;
    // A full buffer means the path was cut short.
    if (n < buf.size()) return win32::narrow_lossy(std::wstring_view(buf.data(), n));
    // Past 32768 characters, beyond the longest path Windows allows, it gives up.
    if (buf.size() >= 32768) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

}  // namespace mervane_lib::platform
