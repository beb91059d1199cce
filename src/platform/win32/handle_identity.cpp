#include "platform/win32/handle_identity.h"

#include <cstring>

namespace mervane_lib::platform::win32 {

std::optional<FileIdentity> identity_of_handle(HANDLE h) {
  // The 128-bit id where the volume gives one: ReFS ids do not fit in the older call's 64 bits.
  FILE_ID_INFO id;
  if (::GetFileInformationByHandleEx(h, FileIdInfo, &id, sizeof id)) {
    std::uint64_t low, high;
    static_assert(sizeof id.FileId.Identifier == sizeof low + sizeof high);
    std::memcpy(&low, id.FileId.Identifier, sizeof low);
    std::memcpy(&high, id.FileId.Identifier + sizeof low, sizeof high);
    if (auto identity = distinct_file_identity(id.VolumeSerialNumber, low, high)) return identity;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return std::nullopt;
  return distinct_file_identity(info.dwVolumeSerialNumber,
                                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, 0);
}

}  // namespace mervane_lib::platform::win32
