/*
 * Turns a path into the final name of what it names, with links followed, and compares two paths
 * by those names. A path that cannot be opened is made absolute and only its folder is resolved,
 * so a file not yet created still gets a resolved folder. If even that fails, the absolute path is
 * kept.
 */
#include "platform/files.h"

#include <windows.h>

#include <vector>

#include "platform/win32/wide_text.h"

namespace mervane_lib::platform {

namespace {

// The final name of what a path names, links followed, as "\\?\C:\..." (or "\\?\UNC\...").
bool final_name(const std::wstring& path, std::wstring& out) {
  HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::vector<wchar_t> buffer(MAX_PATH);
  DWORD n = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
  // When the buffer is too small, the call returns the size needed, terminator included, so the
  // second call fits unless the name grew in between.
  if (n >= buffer.size()) {
    buffer.resize(n + 1);
    n = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
  }
  ::CloseHandle(h);
  if (n == 0 || n >= buffer.size()) return false;
  out.assign(buffer.data(), n);
  return true;
}

std::wstring full_name(const std::wstring& path) {
  const DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring out(n, L'\0');
  const DWORD written = ::GetFullPathNameW(path.c_str(), n, out.data(), nullptr);
  // A result as long as the counted size means the path changed between the two calls, so the
  // input is kept.
  if (written == 0 || written >= n) return path;
  out.resize(written);
  return out;
}

std::wstring resolved_wide(const std::wstring& path) {
  std::wstring resolved;
  if (final_name(path, resolved)) return resolved;
  const std::wstring full = full_name(path);
  const std::size_t cut = full.find_last_of(L"\\/");
  if (cut == std::wstring::npos || cut + 1 >= full.size()) return full;
  if (!final_name(full.substr(0, cut + 1), resolved)) return full;
  // A folder's final name may already end in a backslash (a drive root, "\\?\C:\"), so one is
  // added only where it is missing.
  if (resolved.back() != L'\\') resolved += L'\\';
  return resolved + full.substr(cut + 1);
}

wchar_t ascii_lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

}  // namespace

std::string resolved_path(const std::string& path) {
  const auto wide = win32::wide_path(path);
  if (path.empty() || !wide) return path;
  return win32::from_wide(resolved_wide(*wide));
}

bool paths_name_same_place(const std::string& a, const std::string& b) {
  const auto wide_a = win32::wide_path(a);
  const auto wide_b = win32::wide_path(b);
  if (!wide_a || !wide_b) return a == b;
  const std::wstring x = resolved_wide(*wide_a);
  const std::wstring y = resolved_wide(*wide_b);
  if (x.size() != y.size()) return false;
  // Only ASCII letters are folded, so names that differ in the case of other letters count as
  // different places.
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (ascii_lower(x[i]) != ascii_lower(y[i])) return false;
  }
  return true;
}

}  // namespace mervane_lib::platform
