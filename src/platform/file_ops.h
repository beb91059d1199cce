#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "platform/file_identity.h"

namespace mervane_lib::platform {

inline constexpr const char* kNotARegularFile = "not a regular file";

// An open file of the system (a descriptor or a Windows handle), closed with its owner.
class FileHandle {
public:
  static constexpr std::intptr_t kNone = -1;

  FileHandle() = default;
  explicit FileHandle(std::intptr_t handle) : handle_(handle) {}
  FileHandle(FileHandle&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, kNone);
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { reset(); }

  std::intptr_t get() const { return handle_; }
  void reset();

  // The file's length now.
  Result<std::uint64_t> size() const;

  // The identity of the open file, so that what was read can be told from what a name names
  // later; nothing when the system cannot tell it, or tells what would not set the file apart
  // (distinct_file_identity).
  std::optional<FileIdentity> identity() const;

private:
  std::intptr_t handle_ = kNone;
};

// A file opened for appending, created when missing (owner-only on POSIX, since the data
// directory holds the user's settings). Other processes may keep reading, writing and
// deleting it meanwhile. Only a regular file opens, as for ReadOnlyFile.
class AppendFile {
public:
  static Result<AppendFile> open(const std::string& path);


  // Writes every byte, retrying writes that the system interrupted.
  Status write_all(std::string_view bytes);

  // The file's length now.
  Result<std::uint64_t> size() const { return handle_.size(); }

private:
  explicit AppendFile(std::intptr_t handle) : handle_(handle) {}
  FileHandle handle_;
};

// A file opened for reading while other processes keep writing, renaming or deleting it
// (log writers hold their files open). Only a regular file opens: a pipe, a device or a folder
// could block the reader or never end, and fails with kNotARegularFile (a folder may fail with
// the system's own error instead).
class ReadOnlyFile {
public:
  static Result<ReadOnlyFile> open(const std::string& path);


  Result<std::uint64_t> size() const { return handle_.size(); }
  std::optional<FileIdentity> identity() const { return handle_.identity(); }
  Status seek(std::uint64_t offset);
  // Reads up to `capacity` bytes at the current position; 0 at the end of the file.
  Result<std::size_t> read(char* buffer, std::size_t capacity);

private:
  explicit ReadOnlyFile(std::intptr_t handle) : handle_(handle) {}
  FileHandle handle_;
};

// Creates the folder and its missing parents; new folders are owner-only on POSIX. An
// existing folder is fine and keeps its mode.
Status create_directories(const std::string& path);

Status remove_file(const std::string& path);

// Renames a file; fails when the target exists on platforms that do not replace it.
Status rename_file(const std::string& from, const std::string& to);

// Renames a file over another in one step: a reader sees the old file or the new one.
Status replace_file(const std::string& from, const std::string& to);

inline constexpr const char* kFileTooLarge = "file too large";
inline constexpr std::uint64_t kNoSizeCap = UINT64_MAX;

// The whole file, read through a ReadOnlyFile. A file longer than `max_bytes`, before or while
// it is read, fails with kFileTooLarge.
Result<std::string> read_whole_file(const std::string& path, std::uint64_t max_bytes = kNoSizeCap);

enum class WholeFileWrite {
  // For a file that must never replace one already there (the user may have edited it): the
  // bytes go to `path` + ".tmp" (owner-only on POSIX, as for AppendFile), which is renamed to
  // the path only while no file has that name, so a write cut short leaves no partial file at
  // the path. An existing path fails with kFileExists and is left as it was.
  CreateOnly,
  // A regular file or a missing one (symbolic links followed, a link to a missing file too, so
  // that the file it names is created) gets the bytes through a new file in the same folder,
  // which is flushed to the disk and then renamed over it, so that the path holds either its old
  // contents or all of the new ones. A new file gets the usual permissions (not owner-only); a
  // replaced one keeps its own. A file this user may not write (read-only, say) is refused as
  // opening it for writing would be, not renamed over. On failure the temporary file is removed
  // and an existing file is left as it was. Anything else (a device, a FIFO, a socket, a
  // console, a name such as NUL) is opened and written in place, never replaced. Failures carry
  // the system's message.
  Replace,
  // For the program's own file in its own folder: whatever entry stands at `path` (a regular
  // file, a symbolic link, a FIFO, a device, a socket) is replaced by a new file in the same
  // folder, which is flushed to the disk and then renamed over the entry. A link is never
  // followed, so its target is left as it was, and nothing is opened at the path, so nothing
  // waits for a reader. A replaced regular file keeps its permissions and a read-only one is
  // refused, as for Replace; a folder fails with the system's error. On failure the temporary
  // file is removed and the entry is left as it was.
  ReplaceEntry,
};

inline constexpr const char* kFileExists = "file exists";

// Writes the file whole, as `mode` tells.
Status write_whole_file(const std::string& path, std::string_view bytes, WholeFileWrite mode);

// The name of the temporary file the replacing writes make beside their target: of one short
// length whatever the target's name, so that any name the folder can hold can be replaced.
inline std::string temporary_file_name(std::uint32_t process_id, unsigned attempt) {
  constexpr const char* digits = "0123456789abcdef";
  std::string name = ".mervane-";
  for (int shift = 28; shift >= 0; shift -= 4) name += digits[(process_id >> shift) & 0xF];
  name += '-';
  name += digits[(attempt >> 4) & 0xF];
  name += digits[attempt & 0xF];
  return name + ".tmp";
}

}  // namespace mervane_lib::platform
