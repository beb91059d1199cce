/*
 * Builds a FileIdentity from reported values, refusing a zero volume or a zero 128-bit index,
 * which many files could share.
 */
#include "platform/file_identity.h"

namespace mervane_lib::platform {

std::optional<FileIdentity> distinct_file_identity(std::uint64_t volume, std::uint64_t index,
                                                   std::uint64_t index_high) {
  if (volume == 0 || (index == 0 && index_high == 0)) return std::nullopt;
  return FileIdentity{volume, index, index_high};
}

}  // namespace mervane_lib::platform
