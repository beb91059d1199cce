#pragma once

#include <cstdint>

namespace mervane_lib::platform {

// What tells one file from another whatever names it: device and inode on POSIX, volume serial
// number and file id on Windows (128 bits where the volume gives them). Two equal identities
// name one file (through links, "." or doubled separators, hard links).
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::uint64_t index_high = 0;  // the upper half of a 128-bit file id, 0 otherwise
  bool operator==(const FileIdentity&) const = default;
};

}  // namespace mervane_lib::platform
