/*
 * Reads whole files under an optional size cap, and writes whole files by mode. CreateOnly is
 * handled here: the bytes go to path + ".tmp" through AppendFile, which is renamed to the path
 * only while the path is still missing. Replace and ReplaceEntry go to per-system routines.
 */
#include "platform/file_ops.h"

#include "platform/file_write_internal.h"
#include "platform/files.h"

namespace mervane_lib::platform {

namespace {

Status create_through_temporary(const std::string& path, std::string_view bytes) {
  if (path_kind(path) != PathKind::Missing) return Error(kFileExists);
  const std::string temporary = path + ".tmp";
  (void)remove_file(temporary);
  {
    // The leftover temporary was removed first because AppendFile appends, which would keep old
    // bytes ahead of the new ones.
    auto file = AppendFile::open(temporary);
    if (!file.ok()) return std::move(file).error();
    if (Status written = file->write_all(bytes); !written) {
      (void)remove_file(temporary);
      return written;
    }
  }
  // Renaming replaces an existing file on POSIX: one made meanwhile is kept instead.
  if (path_kind(path) != PathKind::Missing) {
    (void)remove_file(temporary);
    return Error(kFileExists);
  }
  // The scope above closes the file before it is renamed.
  Status renamed = rename_file(temporary, path);
  if (!renamed) (void)remove_file(temporary);
  return renamed;
}

}  // namespace

Result<std::string> read_whole_file(const std::string& path, std::uint64_t max_bytes) {
  auto file = ReadOnlyFile::open(path);
  if (!file.ok()) return std::move(file).error();
  // The size is checked up front only when there is a cap; with kNoSizeCap the check inside the
  // loop can never fail.
  if (max_bytes != kNoSizeCap) {
    auto size = file->size();
    if (!size) return std::move(size).error();
    if (*size > max_bytes) return Error(kFileTooLarge);
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    auto n = file->read(buffer, sizeof buffer);
    if (!n.ok()) return std::move(n).error();
    if (*n == 0) break;
    text.append(buffer, *n);
    // The file may grow while it is read.
    if (text.size() > max_bytes) return Error(kFileTooLarge);
  }
  return text;
}

Status write_whole_file(const std::string& path, std::string_view bytes, WholeFileWrite mode) {
  switch (mode) {
    case WholeFileWrite::CreateOnly: return create_through_temporary(path, bytes);
    case WholeFileWrite::Replace: return replace_whole_file(path, bytes);
    case WholeFileWrite::ReplaceEntry: return replace_directory_entry(path, bytes);
  }
  // Reached only for a value outside the enumerators, which is written as Replace.
  return replace_whole_file(path, bytes);
}

}  // namespace mervane_lib::platform
