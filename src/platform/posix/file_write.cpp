#include "platform/file_write_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/os_path.h"

namespace mervane_lib::platform {

namespace {

Error os_error(int code) { return Error(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"); }

// Creates a temporary file in the folder of `target` that no other file has the name of.
Result<int> create_beside(const std::string& target, std::string& name) {
  const std::size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  for (unsigned attempt = 0;; ++attempt) {
    name = folder + temporary_file_name(static_cast<std::uint32_t>(::getpid()), attempt);
    int fd;
    do {
      fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return fd;
    if (errno != EEXIST || attempt >= 100) return os_error(errno);
  }
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return ok_status();
}

Status close_after(int fd, Status written) {
  if (::close(fd) != 0 && written.ok()) return os_error(errno);
  return written;
}

// A device, FIFO or socket is written where it is, as a shell redirection would: replacing it
// would put a file where the system or another program expects its node. A FIFO waits for its
// reader.
Status write_in_place(const std::string& path, std::string_view bytes) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return os_error(errno);
  return close_after(fd, write_all(fd, bytes));
}

// The new file takes the mode of the regular file it replaces, if any.
Status replace_through_temporary(const std::string& target, std::string_view bytes, const struct stat* existing) {
  std::string temporary;
  auto fd = create_beside(target, temporary);
  if (!fd) return std::move(fd).error();
  if (existing) (void)::fchmod(*fd, existing->st_mode & 07777);
  Status written = write_all(*fd, bytes);
  if (written.ok() && ::fsync(*fd) != 0) written = os_error(errno);
  written = close_after(*fd, std::move(written));
  if (written.ok() && std::rename(temporary.c_str(), target.c_str()) != 0) written = os_error(errno);
  if (!written) (void)::unlink(temporary.c_str());
  return written;
}

// The rename would go round the file's own mode: a file this user may not write is refused, as
// opening it for writing would be (root may write it, so it is written for root).
Status check_writable(const std::string& path) {
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return os_error(errno);
  return ok_status();
}

}  // namespace

Status replace_whole_file(const std::string& path, std::string_view bytes) {
  if (Status usable = check_os_path(path); !usable) return usable;
  struct stat existing;
  if (::stat(path.c_str(), &existing) != 0) {
    // Only a missing file is created; a loop of links and the like fail as opening them would.
    if (errno != ENOENT) return os_error(errno);
    // A link to a missing file is followed too, so that the file it names is created.
    return replace_through_temporary(resolved_path(path), bytes, nullptr);
  }
  if (S_ISDIR(existing.st_mode)) return os_error(EISDIR);
  if (S_ISREG(existing.st_mode)) {
    if (Status writable = check_writable(path); !writable) return writable;
    // A symbolic link is followed, so that its target is what gets replaced, not the link.
    return replace_through_temporary(resolved_path(path), bytes, &existing);
  }
  return write_in_place(path, bytes);
}

Status replace_directory_entry(const std::string& path, std::string_view bytes) {
  if (Status usable = check_os_path(path); !usable) return usable;
  struct stat existing;
  if (::lstat(path.c_str(), &existing) != 0) {
    if (errno != ENOENT) return os_error(errno);
    return replace_through_temporary(path, bytes, nullptr);
  }
  if (S_ISDIR(existing.st_mode)) return os_error(EISDIR);
  if (S_ISREG(existing.st_mode)) {
    if (Status writable = check_writable(path); !writable) return writable;
    return replace_through_temporary(path, bytes, &existing);
  }
  // A link, a FIFO, a device or a socket is only a name here: opening it could write another
  // file or wait for a reader, so the new file takes its place.
  return replace_through_temporary(path, bytes, nullptr);
}

}  // namespace mervane_lib::platform
