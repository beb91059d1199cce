#include "platform/file_write.h"

#include <windows.h>

#include "platform/win32/system_error.h"
#include "platform/win32/wide_text.h"

namespace mervane_lib::platform {

namespace {

// Creates a temporary file beside `target` that no other file has the name of.
HANDLE create_beside(const std::wstring& target, std::wstring& name) {
  for (int attempt = 0;; ++attempt) {
    name = target + L"." + std::to_wstring(::GetCurrentProcessId()) + L"." + std::to_wstring(attempt) + L".tmp";
    HANDLE h = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS || attempt >= 100) return h;
  }
}

Status write_all(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    if (!::WriteFile(h, bytes.data(), chunk, &written, nullptr)) return win32::last_system_error();
    bytes.remove_prefix(written);
  }
  if (!::FlushFileBuffers(h)) return win32::last_system_error();
  return ok_status();
}

}  // namespace

Status write_user_file(const std::string& path, std::string_view bytes) {
  auto wide = win32::wide_path(path);
  if (!wide) return std::move(wide).error();
  const std::wstring& target = *wide;
  std::wstring temporary;
  HANDLE h = create_beside(target, temporary);
  if (h == INVALID_HANDLE_VALUE) return win32::last_system_error();
  Status written = write_all(h, bytes);
  if (!::CloseHandle(h) && written.ok()) written = win32::last_system_error();
  if (written.ok() &&
      !::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    written = win32::last_system_error();
  if (!written) {
    ::DeleteFileW(temporary.c_str());
    return written;
  }
  return ok_status();
}

}  // namespace mervane_lib::platform
