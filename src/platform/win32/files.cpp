#include "platform/files.h"

#include <windows.h>

#include <string>

#include "platform/win32/handle_identity.h"
#include "platform/win32/system_error.h"
#include "platform/win32/wide_text.h"

namespace mervane_lib::platform {

namespace {

// The system's text for an error code, as "Access is denied. (os error 5)".
std::string os_error_text(DWORD code) {
  const std::string text = win32::system_message(code);
  return (text.empty() ? "Unknown error" : text) + " (os error " + std::to_string(code) + ")";
}

// Whether UTF-16 text has no unpaired surrogate, i.e. converts to UTF-8 exactly.
bool is_valid_utf16(std::wstring_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

// Symbolic links, junctions and the other reparse points that stand for another name are links;
// other reparse points (cloud placeholders, deduplicated files) are what they contain.
EntryKind kind_of(DWORD attributes, DWORD reparse_tag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(reparse_tag)) return EntryKind::Link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Directory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
  return EntryKind::File;
}

// A handle for reading attributes of what the path names, links followed; others may keep the
// file open for anything meanwhile.
HANDLE open_for_attributes(const std::string& path) {
  const auto wide = win32::wide_path(path);
  if (!wide) return INVALID_HANDLE_VALUE;
  return CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

Result<std::vector<DirEntry>> list_directory(const std::string& folder) {
  auto wide = win32::wide_path(folder);
  if (!wide) return std::move(wide).error();
  std::wstring pattern = std::move(*wide);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // An empty folder has no entries at all on some file systems: that is not a failure.
    if (code == ERROR_FILE_NOT_FOUND) return std::vector<DirEntry>{};
    return Error(os_error_text(code));
  }
  std::vector<DirEntry> entries;
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    DirEntry entry;
    entry.name = win32::narrow_lossy(name);
    entry.name_is_utf8 = is_valid_utf16(name);
    entry.kind = kind_of(data.dwFileAttributes, data.dwReserved0);
    entries.push_back(std::move(entry));
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return entries;
}

PathKind path_kind(const std::string& path) {
  // Opening the path follows links to what they name, as the attribute query alone does not.
  HANDLE h = open_for_attributes(path);
  if (h == INVALID_HANDLE_VALUE) return PathKind::Missing;
  BY_HANDLE_FILE_INFORMATION info;
  const BOOL ok = GetFileInformationByHandle(h, &info);
  const DWORD type = GetFileType(h);
  CloseHandle(h);
  if (!ok) return PathKind::Other;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Directory;
  if (type != FILE_TYPE_DISK) return PathKind::Other;
  return PathKind::File;
}

std::optional<std::uint64_t> file_size(const std::string& path) {
  HANDLE h = open_for_attributes(path);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  LARGE_INTEGER size;
  const BOOL ok = GetFileSizeEx(h, &size);
  CloseHandle(h);
  if (!ok) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::optional<FileIdentity> file_identity(const std::string& path) {
  HANDLE h = open_for_attributes(path);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  const auto identity = win32::identity_of_handle(h);
  CloseHandle(h);
  return identity;
}

}  // namespace mervane_lib::platform
