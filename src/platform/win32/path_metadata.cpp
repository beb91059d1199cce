#include "platform/path_metadata.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace mervane_lib::platform {

bool path_has_metadata(const std::string& path) {
  if (path.empty()) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  return ::GetFileAttributesExW(win32::widen(path).c_str(), GetFileExInfoStandard, &data) != 0;
}

bool path_is_folder(const std::string& path) {
  if (path.empty()) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(win32::widen(path).c_str(), GetFileExInfoStandard, &data)) return false;
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace mervane_lib::platform
