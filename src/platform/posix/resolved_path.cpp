#include "platform/files.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os_path.h"

namespace mervane_lib::platform {

namespace {

// Linux's MAXSYMLINKS.
constexpr int kMaxLinks = 40;

bool real_path(const std::string& path, std::string& out) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return false;
  out = resolved;
  return true;
}

// What a symbolic link holds; false for anything else.
bool link_target(const std::string& path, std::string& out) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  char target[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return false;
  out.assign(target, static_cast<std::size_t>(n));
  return true;
}

// The final name of a missing file's folder and the name given; the path as given when not even
// the folder can be resolved.
std::string missing_file_name(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string resolved;
  if (name.empty() || name == "." || name == ".." || !real_path(folder, resolved)) return path;
  if (resolved.back() != '/') resolved += '/';
  return resolved + name;
}

}  // namespace

std::string resolved_path(const std::string& path) {
  if (!check_os_path(path)) return path;
  std::string resolved;
  std::string name = path;
  // A link to a missing file names that file, which is where a write through the link lands. As
  // many links are followed as the system itself follows in one path.
  for (int links = 0; !real_path(name, resolved); ++links) {
    std::string target;
    if (links >= kMaxLinks || !link_target(name, target)) return missing_file_name(name);
    // A relative target is read from the folder the link is in.
    const std::size_t slash = name.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    name = target.front() == '/' ? target : folder + target;
  }
  return resolved;
}

bool paths_name_same_place(const std::string& a, const std::string& b) { return resolved_path(a) == resolved_path(b); }

}  // namespace mervane_lib::platform
