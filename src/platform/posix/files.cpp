/*
 * Lists directories and reports the kind, size and identity of paths through stat and readdir.
 * Listing skips the dot entries and records each name's bytes together with whether they are valid
 * UTF-8. The path queries follow symbolic links, and they answer "missing" or nothing both when
 * check_os_path refuses a path and when stat fails.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/utf8.h"
#include "platform/os_path.h"

namespace mervane_lib::platform {

namespace {

// The text pairs strerror's words with the raw number, e.g. "No such file or directory (os error
// 2)".
std::string os_error_text(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

// Classifies a mode from a stat that did not follow links, so a link is reported as Link.
EntryKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

}  // namespace

Result<std::vector<DirEntry>> list_directory(const std::string& folder) {
  if (Status usable = check_os_path(folder); !usable) return std::move(usable).error();
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return Error(os_error_text(errno));
  std::vector<DirEntry> entries;
  const int fd = ::dirfd(dir);
  for (;;) {
    // errno is cleared before each readdir, as the standard asks in order to tell the end from a
    // failure; here both only end the loop.
    errno = 0;
    const struct dirent* d = ::readdir(dir);
    if (!d) break;  // the end, or an unreadable rest: what was read stands
    const std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry;
    entry.name = std::string(name);
    // Names are kept as raw bytes; the flag lets callers treat names that are not UTF-8
    // differently.
    entry.name_is_utf8 = is_valid_utf8(name);
    switch (d->d_type) {
      case DT_REG: entry.kind = EntryKind::File; break;
      case DT_DIR: entry.kind = EntryKind::Directory; break;
      case DT_LNK: entry.kind = EntryKind::Link; break;
      case DT_UNKNOWN: {
        // Some file systems do not store the type in the directory: ask for the entry itself.
        struct stat st;
        // An entry that has vanished or cannot be examined is left out instead of failing the
        // listing.
        if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        entry.kind = kind_of_mode(st.st_mode);
        break;
      }
      default: entry.kind = EntryKind::Other; break;
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  return entries;
}

PathKind path_kind(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a directory reads as Directory and a dangling link as
  // Missing.
  if (!check_os_path(path) || ::stat(path.c_str(), &st) != 0) return PathKind::Missing;
  if (S_ISREG(st.st_mode)) return PathKind::File;
  if (S_ISDIR(st.st_mode)) return PathKind::Directory;
  return PathKind::Other;
}

std::optional<std::uint64_t> file_size(const std::string& path) {
  struct stat st;
  if (!check_os_path(path) || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<FileIdentity> file_identity(const std::string& path) {
  struct stat st;
  if (!check_os_path(path) || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Device and inode of the file a link leads to, with a 0 third field, as FileHandle::identity
  // gives.
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), 0};
}

}  // namespace mervane_lib::platform
