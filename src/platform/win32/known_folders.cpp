/*
 * Looks up the current user's local application data folder and profile folder through the shell,
 * and gives each as UTF-8 text, or nothing when the shell cannot name it.
 */
#include "platform/known_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include "platform/win32/wide_text.h"

namespace mervane_lib::platform {

namespace {

std::optional<std::string> known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, 0, nullptr, &path);
  std::optional<std::string> result;
  // A name that does not convert exactly is narrowed lossily, not refused.
  if (SUCCEEDED(hr) && path) result = win32::narrow_lossy(path);
  // The buffer is ours to free even when the call fails.
  ::CoTaskMemFree(path);
  return result;
}

}  // namespace

std::optional<std::string> local_app_data_folder() { return known_folder(FOLDERID_LocalAppData); }

std::optional<std::string> profile_folder() { return known_folder(FOLDERID_Profile); }

}  // namespace mervane_lib::platform
