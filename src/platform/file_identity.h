#pragma once

#include <cstdint>
#include <optional>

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

// The identity of what the system reports for a file, its volume's serial number and its file
// id, or nothing when these would not set it apart: a volume without a serial number reports 0,
// as a file system without file ids does for each of its files, so files on two such volumes, or
// on one, would pass for one file (wine gives serial 0 to every mount that no drive letter stands
// for, and two fresh tmpfs mounts number their files alike).
std::optional<FileIdentity> distinct_file_identity(std::uint64_t volume, std::uint64_t index,
                                                   std::uint64_t index_high);

}  // namespace mervane_lib::platform
