#include "platform/file_write_internal.h"

#include <windows.h>

#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/win32/system_error.h"
#include "platform/win32/wide_text.h"

namespace mervane_lib::platform {

namespace {

// Creates a temporary file in the folder of `target` that no other file has the name of.
HANDLE create_beside(const std::wstring& target, std::wstring& name) {
  const std::size_t cut = target.find_last_of(L"\\/:");
  const std::wstring folder = cut == std::wstring::npos ? L"" : target.substr(0, cut + 1);
  for (unsigned attempt = 0;; ++attempt) {
    name = folder + win32::widen(temporary_file_name(::GetCurrentProcessId(), attempt));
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
  return ok_status();
}

Status close_after(HANDLE h, Status written) {
  if (!::CloseHandle(h) && written.ok()) return win32::last_system_error();
  return written;
}

Status replace_through_temporary(const std::wstring& target, std::string_view bytes) {
  std::wstring temporary;
  HANDLE h = create_beside(target, temporary);
  if (h == INVALID_HANDLE_VALUE) return win32::last_system_error();
  Status written = write_all(h, bytes);
  if (written.ok() && !::FlushFileBuffers(h)) written = win32::last_system_error();
  written = close_after(h, std::move(written));
  if (written.ok() &&
      !::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    written = win32::last_system_error();
  if (!written) ::DeleteFileW(temporary.c_str());
  return written;
}

}  // namespace

Status replace_whole_file(const std::string& path, std::string_view bytes) {
  auto wide_or_error = win32::wide_path(path);
  if (!wide_or_error) return std::move(wide_or_error).error();
  const std::wstring& wide = *wide_or_error;
  // Opened as it is, a console, NUL, a pipe or another device is written in place: a file put
  // in its stead would be a file named after the device, or would hide the pipe.
  HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // A file that may not be written (the read-only attribute, say) is refused as the open was:
    // a file renamed over it would go round that.
    const DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED && path_kind(path) == PathKind::File) return win32::system_error(error);
    return replace_through_temporary(wide, bytes);
  }
  if (::GetFileType(h) != FILE_TYPE_DISK) return close_after(h, write_all(h, bytes));
  // The read-only attribute holds for every user, though wine run by root opens such a file for
  // writing all the same.
  BY_HANDLE_FILE_INFORMATION info;
  const bool read_only = ::GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
  ::CloseHandle(h);
  if (read_only) return win32::system_error(ERROR_ACCESS_DENIED);
  // A symbolic link is followed, so that its target is what gets replaced, not the link.
  return replace_through_temporary(win32::widen(resolved_path(path)), bytes);
}

Status replace_directory_entry(const std::string& path, std::string_view bytes) {
  auto wide = win32::wide_path(path);
  if (!wide) return std::move(wide).error();
  // The attributes are the entry's own: a symbolic link is not followed to what it names, and is
  // renamed over like any other entry. A folder, and a link that is a folder to the system (a
  // junction, a folder's symbolic link), is refused by the rename itself.
  const DWORD attributes = ::GetFileAttributesW(wide->c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      !(attributes & FILE_ATTRIBUTE_DIRECTORY) && (attributes & FILE_ATTRIBUTE_READONLY))
    return win32::system_error(ERROR_ACCESS_DENIED);
  return replace_through_temporary(*wide, bytes);
}

}  // namespace mervane_lib::platform
