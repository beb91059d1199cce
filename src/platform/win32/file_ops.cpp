/*
 * Implements the program's file operations with Win32 calls on wide paths made by wide_path,
 * reporting most failures through last_system_error. FileHandle keeps the raw HANDLE as an
 * integer, kNone when it holds none. AppendFile and ReadOnlyFile open with every share mode, so
 * other processes may read, write, rename or delete the file meanwhile. Both refuse anything but a
 * disk file. create_directories makes missing parents first by recursing toward the root. The two
 * move functions differ only in the MoveFileExW flag they pass.
 */
#include "platform/file_ops.h"

#include <windows.h>

#include <utility>

#include "platform/win32/handle_identity.h"
#include "platform/win32/system_error.h"
#include "platform/win32/wide_text.h"

namespace mervane_lib::platform {

namespace {

HANDLE handle_of(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// The program's files are disk files; a pipe or a device (CON, NUL, a named pipe) could block
// a read or a write, or never end.
Status require_disk_file(HANDLE h) {
  if (::GetFileType(h) != FILE_TYPE_DISK) return Error(kNotARegularFile);
  return ok_status();
}

}  // namespace

void FileHandle::reset() {
  // Closing only a held handle lets reset run twice, or on an empty object, without calling
  // CloseHandle on kNone.
  if (handle_ != kNone) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNone;
}

Result<std::uint64_t> FileHandle::size() const {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &size)) return win32::last_system_error();
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::optional<FileIdentity> FileHandle::identity() const { return win32::identity_of_handle(handle_of(handle_)); }

Result<AppendFile> AppendFile::open(const std::string& path) {
  auto wide = win32::wide_path(path);
  if (!wide) return std::move(wide).error();
  // OPEN_ALWAYS creates a missing file. FILE_APPEND_DATA without FILE_WRITE_DATA makes every write
  // land at the current end, whatever other writers do.
  HANDLE h = ::CreateFileW(wide->c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win32::last_system_error();
  AppendFile file(reinterpret_cast<std::intptr_t>(h));
  if (Status regular = require_disk_file(h); !regular) return std::move(regular).error();
  return file;
}

Status AppendFile::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    // A single WriteFile takes a DWORD length, so at most 1 GiB goes per call, and the loop sends
    // the rest.
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    if (!::WriteFile(handle_of(handle_.get()), bytes.data(), chunk, &written, nullptr)) return win32::last_system_error();
    // A short write only shortens what is left, and the next round sends the remainder.
    bytes.remove_prefix(written);
  }
  return ok_status();
}

Result<ReadOnlyFile> ReadOnlyFile::open(const std::string& path) {
  auto wide = win32::wide_path(path);
  if (!wide) return std::move(wide).error();
  HANDLE h = ::CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win32::last_system_error();
  ReadOnlyFile file(reinterpret_cast<std::intptr_t>(h));
  if (Status regular = require_disk_file(h); !regular) return std::move(regular).error();
  return file;
}

Status ReadOnlyFile::seek(std::uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(handle_of(handle_.get()), to, nullptr, FILE_BEGIN)) return win32::last_system_error();
  return ok_status();
}

Result<std::size_t> ReadOnlyFile::read(char* buffer, std::size_t capacity) {
  DWORD n = 0;
  // Capped like write_all. A synchronous ReadFile that succeeds with 0 bytes means end of file,
  // and that 0 is returned as is.
  const DWORD chunk = capacity > 0x40000000 ? 0x40000000 : static_cast<DWORD>(capacity);
  if (!::ReadFile(handle_of(handle_.get()), buffer, chunk, &n, nullptr)) return win32::last_system_error();
  return static_cast<std::size_t>(n);
}

Status create_directories(const std::string& path) {
  if (path.empty()) return Error("empty path");
  auto wide = win32::wide_path(path);
  if (!wide) return std::move(wide).error();
  const DWORD attributes = ::GetFileAttributesW(wide->c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ok_status();
    ::SetLastError(ERROR_DIRECTORY);
    return win32::last_system_error();
  }
  // The search starts before the last character so that a trailing separator is skipped. For
  // "C:\logs\app" the cut is at 7, which gives the parent "C:\logs". For "C:\logs" the cut is at 2
  // next to the colon, so the recursion stops.
  const size_t cut = path.find_last_of("\\/", path.size() > 1 ? path.size() - 2 : 0);
  // Stop at a drive root ("C:") or a share root: those exist or cannot be made.
  if (cut != std::string::npos && cut > 0 && !(cut == 2 && path[1] == ':')) {
    Status parent = create_directories(path.substr(0, cut));
    if (!parent) return parent;
  }
  // ERROR_ALREADY_EXISTS counts as success, since the folder may have appeared after the attribute
  // check.
  if (!::CreateDirectoryW(wide->c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return win32::last_system_error();
  return ok_status();
}

Status remove_file(const std::string& path) {
  auto wide = win32::wide_path(path);
  if (!wide) return std::move(wide).error();
  if (!::DeleteFileW(wide->c_str())) return win32::last_system_error();
  return ok_status();
}

namespace {

Status move_file(const std::string& from, const std::string& to, DWORD flags) {
  auto wide_from = win32::wide_path(from);
  if (!wide_from) return std::move(wide_from).error();
  auto wide_to = win32::wide_path(to);
  if (!wide_to) return std::move(wide_to).error();
  if (!::MoveFileExW(wide_from->c_str(), wide_to->c_str(), flags)) return win32::last_system_error();
  return ok_status();
}

}  // namespace

// With no flags, MoveFileExW fails when the target exists and does not copy across volumes.
Status rename_file(const std::string& from, const std::string& to) { return move_file(from, to, 0); }

Status replace_file(const std::string& from, const std::string& to) {
  // MOVEFILE_REPLACE_EXISTING overwrites an existing target in the one call.
  return move_file(from, to, MOVEFILE_REPLACE_EXISTING);
}

}  // namespace mervane_lib::platform
