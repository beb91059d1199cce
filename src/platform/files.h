#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/file_identity.h"

namespace mervane_lib::platform {

// What a directory entry is, without following it.
enum class EntryKind {
  File,       // a regular file
  Directory,  // a folder
  Link,       // a symbolic link, or on Windows any name-surrogate reparse point (junctions too)
  Other,      // a device, socket, pipe, or an entry whose type could not be read
};

struct DirEntry {
  // The name as UTF-8: on POSIX the bytes as stored, on Windows converted from UTF-16 with
  // U+FFFD for unpaired surrogates. `name_is_utf8` tells whether that was exact.
  std::string name;
  bool name_is_utf8 = true;
  EntryKind kind = EntryKind::Other;
};

// The entries of a folder in the order the file system returns them, "." and ".." left out.
// Entries that cannot be read are left out too; a folder that cannot be opened is an error
// with the system's message, e.g. "Permission denied (os error 13)".
Result<std::vector<DirEntry>> list_directory(const std::string& folder);

// What a path is when links are followed.
enum class PathKind { Missing, File, Directory, Other };
PathKind path_kind(const std::string& path);

// The size in bytes of the file at the path (links followed), or nothing when it cannot be read.
std::optional<std::uint64_t> file_size(const std::string& path);

// The identity of the file at the path (links followed), or nothing when it cannot be read or
// would not set the file apart (distinct_file_identity).
std::optional<FileIdentity> file_identity(const std::string& path);

// The absolute name of what the path names, symbolic links followed: for an existing file its
// own final name, for a missing one its folder's final name and the name given. On POSIX a link
// to a missing file names that file, as a write through the link would create it. The path as
// given when not even its folder can be resolved.
std::string resolved_path(const std::string& path);

// Whether two paths name the same place once resolved; ASCII letter case is ignored on Windows,
// whose file systems do.
bool paths_name_same_place(const std::string& a, const std::string& b);

}  // namespace mervane_lib::platform
