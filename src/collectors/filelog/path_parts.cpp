/*
 * Splits paths into parts by their text alone. root_length measures the drive, UNC or root part
 * that no component may take, and path_parent, path_file_name and collect_path_component_names
 * skip that part and work on the rest. The first two drop trailing separators and a trailing "."
 * before cutting at the last separator. normal_component_name is the shared test of what counts as
 * a plain name.
 */
#include "collectors/filelog/path_parts.h"

namespace mervane_lib::collectors::filelog {

namespace {

using platform::PathStyle;

// In POSIX style "\" is an ordinary name byte.
bool is_separator(char c, PathStyle style) { return c == '/' || (style == PathStyle::windows && c == '\\'); }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Length of the prefix and root together: "C:", "C:\", "\\server\share\", "/" ...
std::size_t root_length(std::string_view p, PathStyle style) {
  std::size_t at = 0;
  if (style == PathStyle::windows) {
    // Drive prefix: "C:" and then any separators, so "C:\logs" has a root length of 3.
    if (p.size() >= 2 && is_ascii_letter(p[0]) && p[1] == ':') {
      at = 2;
    } else if (p.size() >= 2 && is_separator(p[0], style) && is_separator(p[1], style)) {
      // UNC or device prefix: two separators, then a server (or "?" / "."), then a share.
      at = 2;
      // The server's separator is consumed here, and the share's is taken by the loop below with
      // any repeats: "\\srv\share\a" gives 2, then 6 past "srv\", then 11 after "share", then 12.
      for (int part = 0; part < 2; ++part) {
        while (at < p.size() && !is_separator(p[at], style)) ++at;
        if (part == 0 && at < p.size()) ++at;
      }
    }
  }
  while (at < p.size() && is_separator(p[at], style)) ++at;
  return at;
}

std::string_view trim_trailing_separators(std::string_view s, PathStyle style) {
  while (!s.empty() && is_separator(s.back(), style)) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string_view> path_parent(std::string_view path, PathStyle style) {
  const std::size_t root = root_length(path, style);
  // Example: "/var/log/x.log" has root 1 and rest "var/log/x.log", is cut after "var/log/", and
  // gives "/var/log".
  std::string_view rest = trim_trailing_separators(path.substr(root), style);
  // A trailing "." names nothing of its own.
  while (rest == "." || rest.ends_with("/.") || (style == PathStyle::windows && rest.ends_with("\\.")))
    rest = trim_trailing_separators(rest.substr(0, rest.size() - 1), style);
  // "/", "C:\" and "." have no parent.
  if (rest.empty()) return std::nullopt;
  std::size_t cut = rest.size();
  while (cut > 0 && !is_separator(rest[cut - 1], style)) --cut;
  // With a single component after the root, the parent is the root itself: "" for "x.log", "/" for
  // "/x.log".
  if (cut == 0) return path.substr(0, root);
  // Repeated separators before the last component go with it, so "/a//b" gives "/a".
  return path.substr(0, root + trim_trailing_separators(rest.substr(0, cut), style).size());
}

std::optional<std::string_view> path_file_name(std::string_view path, PathStyle style) {
  const std::size_t root = root_length(path, style);
  std::string_view rest = trim_trailing_separators(path.substr(root), style);
  // Same trailing "." handling as path_parent, so "logs/." names "logs".
  while (rest == "." || rest.ends_with("/.") || (style == PathStyle::windows && rest.ends_with("\\.")))
    rest = trim_trailing_separators(rest.substr(0, rest.size() - 1), style);
  std::size_t cut = rest.size();
  while (cut > 0 && !is_separator(rest[cut - 1], style)) --cut;
  // ".." or an empty last part, as for a bare root, gives nothing.
  return normal_component_name(rest.substr(cut));
}

std::optional<std::string_view> normal_component_name(std::string_view component) {
  if (component.empty() || component == "." || component == "..") return std::nullopt;
  return component;
}

std::vector<std::string> collect_path_component_names(std::string_view path, PathStyle style) {
  std::vector<std::string> names;
  // The root is skipped, so "C:\x" gives only "x", and UNC server and share names are never
  // listed.
  std::string_view rest = path.substr(root_length(path, style));
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end], style)) ++end;
    if (auto name = normal_component_name(rest.substr(0, end))) names.emplace_back(*name);
    // Stepping past a single separator makes repeats give empty components, which are then
    // dropped: "a//b" gives "a" and "b".
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
  }
  return names;
}

}  // namespace mervane_lib::collectors::filelog
