#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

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

// Writes the file whole through a temporary file beside it that is then renamed over it, so
// a reader never sees a half-written text.
Status write_file_replacing(const std::string& path, std::string_view bytes);

// The whole file, read through a ReadOnlyFile.
Result<std::string> read_file_to_string(const std::string& path);

}  // namespace mervane_lib::platform
