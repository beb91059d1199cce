#include "platform/file_write.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/os_path.h"

namespace mervane_lib::platform {

namespace {

Error os_error(int code) { return Error(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"); }

// The file a path names: a symbolic link is followed, so that its target is what gets replaced
// (as writing through it did), not the link.
std::string file_behind(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return path;
  return resolved;
}

// Creates a temporary file beside `target` that no other file has the name of.
Result<int> create_beside(const std::string& target, std::string& name) {
  for (int attempt = 0;; ++attempt) {
    name = target + "." + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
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
  if (::fsync(fd) != 0) return os_error(errno);
  return ok_status();
}

}  // namespace

Status write_user_file(const std::string& path, std::string_view bytes) {
  if (Status usable = check_os_path(path); !usable) return usable;
  const std::string target = file_behind(path);
  struct stat existing;
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return os_error(EISDIR);
  std::string temporary;
  auto fd = create_beside(target, temporary);
  if (!fd) return std::move(fd).error();
  if (exists && S_ISREG(existing.st_mode)) (void)::fchmod(*fd, existing.st_mode & 07777);
  Status written = write_all(*fd, bytes);
  if (::close(*fd) != 0 && written.ok()) written = os_error(errno);
  if (written.ok() && std::rename(temporary.c_str(), target.c_str()) != 0) written = os_error(errno);
  if (!written) {
    (void)::unlink(temporary.c_str());
    return written;
  }
  return ok_status();
}

}  // namespace mervane_lib::platform
