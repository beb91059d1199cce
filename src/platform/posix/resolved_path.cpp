#include "platform/files.h"

#include <climits>
#include <cstdlib>

#include "platform/os_path.h"

namespace mervane_lib::platform {

namespace {

bool real_path(const std::string& path, std::string& out) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return false;
  out = resolved;
  return true;
}

}  // namespace

std::string resolved_path(const std::string& path) {
  if (!check_os_path(path)) return path;
  std::string resolved;
  if (real_path(path, resolved)) return resolved;
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || !real_path(folder, resolved)) return path;
  if (resolved.back() != '/') resolved += '/';
  return resolved + name;
}

bool paths_name_same_place(const std::string& a, const std::string& b) { return resolved_path(a) == resolved_path(b); }

}  // namespace mervane_lib::platform
