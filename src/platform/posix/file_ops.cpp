/*
 * Gives open, read, append, seek and size operations on POSIX descriptors, plus directory
 * creation, removal and renaming by path. Every path-taking operation first passes the path
 * through check_os_path and reports its refusal unchanged. Both open calls use O_NONBLOCK, then
 * accept only regular files, so a FIFO or device fails instead of hanging. System failures become
 * Errors carrying strerror's text. Interrupted calls (EINTR) are retried rather than reported.
 */
#include "platform/file_ops.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/os_path.h"

namespace mervane_lib::platform {

namespace {

Error os_error(int err) { return Error(std::strerror(err)); }

// Handles hold the descriptor widened to intptr_t; this narrows it back for the system calls.
int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

// The program's files are regular files; anything else (a FIFO, a device) could block a read
// or a write, or never end.
Status require_regular_file(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return Error(kNotARegularFile);
  return ok_status();
}

}  // namespace

// Setting kNone after closing means a second reset closes nothing.
void FileHandle::reset() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = kNone;
}

Result<std::uint64_t> FileHandle::size() const {
  struct stat st;
  if (::fstat(static_cast<int>(handle_), &st) != 0) return os_error(errno);
  return static_cast<std::uint64_t>(st.st_size);
}

// A file is identified by its device and inode numbers; the third field is always 0 here.
std::optional<FileIdentity> FileHandle::identity() const {
  struct stat st;
  if (::fstat(fd_of(handle_), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), 0};
}

Result<AppendFile> AppendFile::open(const std::string& path) {
  if (Status usable = check_os_path(path); !usable) return std::move(usable).error();
  int fd;
  // Without blocking, as for reading: a FIFO with no reader fails here instead of waiting.
  do {
    // Mode 0600 lets only the owner read or write a file this call creates; O_CLOEXEC keeps the
    // descriptor out of programs this process starts.
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return os_error(errno);
  AppendFile file(fd);
  if (Status regular = require_regular_file(fd); !regular) return std::move(regular).error();
  return file;
}

Status AppendFile::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_of(handle_.get()), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    // write may take only part of the bytes; the rest is written on the next pass, e.g. 10 bytes
    // with 4 written leaves 6.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return ok_status();
}

Result<ReadOnlyFile> ReadOnlyFile::open(const std::string& path) {
  if (Status usable = check_os_path(path); !usable) return std::move(usable).error();
  int fd;
  // Without blocking: opening a FIFO with no writer would wait for one forever. The flag means
  // nothing for the regular files that are then read.
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return os_error(errno);
  ReadOnlyFile file(fd);
  if (Status regular = require_regular_file(fd); !regular) return std::move(regular).error();
  return file;
}

// The offset counts from the start of the file, whatever was read before.
Status ReadOnlyFile::seek(std::uint64_t offset) {
  if (::lseek(fd_of(handle_.get()), static_cast<off_t>(offset), SEEK_SET) < 0) return os_error(errno);
  return ok_status();
}

// A count of 0 means the end of the file, and a count below capacity is possible before it, so
// callers loop until 0.
Result<std::size_t> ReadOnlyFile::read(char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t n = ::read(fd_of(handle_.get()), buffer, capacity);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return os_error(errno);
  }
}

// Creates each missing ancestor first, like mkdir -p, with mode 0700 for each directory it makes.
Status create_directories(const std::string& path) {
  if (path.empty()) return Error("empty path");
  if (Status usable = check_os_path(path); !usable) return usable;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return ok_status();
    // An existing entry that is not a directory fails as ENOTDIR rather than being replaced.
    return os_error(ENOTDIR);
  }
  // Searching from size-2 skips one trailing slash: for "/a/b/" the slash at 2 is found, so the
  // parent is "/a"; for "/a" the slash at 0 is not above 0, so the root is never recursed into.
  const size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
  if (slash != std::string::npos && slash > 0) {
    Status parent = create_directories(path.substr(0, slash));
    if (!parent) return parent;
  }
  // EEXIST is accepted because another process may create the directory between the stat above and
  // this mkdir.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return os_error(errno);
  return ok_status();
}

Status remove_file(const std::string& path) {
  if (Status usable = check_os_path(path); !usable) return usable;
  if (::unlink(path.c_str()) != 0) return os_error(errno);
  return ok_status();
}

Status rename_file(const std::string& from, const std::string& to) {
  if (Status usable = check_os_path(from); !usable) return usable;
  if (Status usable = check_os_path(to); !usable) return usable;
  if (std::rename(from.c_str(), to.c_str()) != 0) return os_error(errno);
  return ok_status();
}

// POSIX rename replaces an existing destination in one step, so replacing needs nothing beyond
// renaming.
Status replace_file(const std::string& from, const std::string& to) { return rename_file(from, to); }

}  // namespace mervane_lib::platform
