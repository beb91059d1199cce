#include "platform/win32/handle_identity.h"

namespace mervane_lib::platform::win32 {

std::optional<FileIdentity> identity_of_handle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, 0};
}

}  // namespace mervane_lib::platform::win32
