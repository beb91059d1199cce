/*
 * Answers whether a path names anything the system has attributes for, and whether that is a
 * folder, using one attribute query per call.
 */
#include "platform/path_metadata.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace mervane_lib::platform {

namespace {

// The attributes of what the path names, or nothing.
bool read_attributes(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  // An empty path names nothing here, whatever the conversion would make of it.
  if (path.empty()) return false;
  const auto wide = win32::wide_path(path);
  return wide && ::GetFileAttributesExW(wide->c_str(), GetFileExInfoStandard, &data) != 0;
}

}  // namespace

bool path_has_metadata(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return read_attributes(path, data);
}

bool path_is_folder(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return read_attributes(path, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace mervane_lib::platform
