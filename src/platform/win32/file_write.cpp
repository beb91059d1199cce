#include "platform/file_write.h"

#include <windows.h>

#include "platform/win32/system_error.h"
#include "platform/win32/wide_text.h"

namespace mervane_lib::platform {

Status write_user_file(const std::string& path, std::string_view bytes) {
  HANDLE h = ::CreateFileW(win32::widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win32::last_system_error();
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    if (!::WriteFile(h, bytes.data(), chunk, &written, nullptr)) {
      Error failure = win32::last_system_error();
      ::CloseHandle(h);
      return failure;
    }
    bytes.remove_prefix(written);
  }
  if (!::CloseHandle(h)) return win32::last_system_error();
  return ok_status();
}

}  // namespace mervane_lib::platform
