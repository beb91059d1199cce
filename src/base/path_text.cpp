/*
 * Reads paths as text in Windows or POSIX style, chosen per call, with no state shared between
 * calls. root_length measures a drive or UNC prefix plus the root separators after it;
 * path_parent, path_file_name and collect_path_component_names skip that much before scanning
 * components, so a root is never taken for a name. join_path builds paths, expand_user_path_with
 * uses it for "~/", and path_text_is_under compares folded_path_text forms.
 */
#include "base/path_text.h"

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"

namespace mervane_lib {

namespace {

// UNC or device prefix: "\\server\share", "\\?\...", "\\.\...".
bool starts_with_two_separators(std::string_view p) {
  return p.size() >= 2 && is_path_separator(p[0], PathStyle::windows) && is_path_separator(p[1], PathStyle::windows);
}

// Length of the prefix and root together: "C:", "C:\", "\\server\share\", "/" ...
std::size_t root_length(std::string_view p, PathStyle style) {
  std::size_t at = 0;
  if (style == PathStyle::windows) {
    if (has_drive_letter(p)) {
      // A drive takes two bytes and the closing loop adds any separator, so "C:\a" has a 3-byte
      // root and "C:a" a 2-byte one.
      at = 2;
    } else if (starts_with_two_separators(p)) {
      // Two separators, then a server (or "?" / "."), then a share.
      at = 2;
      for (int part = 0; part < 2; ++part) {
        while (at < p.size() && !is_path_separator(p[at], style)) ++at;
        // Only the separator after the server is stepped over here; the share's trailing
        // separators are taken by the loop below, so for "\\server\share\x" the root is the first
        // 15 bytes.
        if (part == 0 && at < p.size()) ++at;
      }
    }
  }
  while (at < p.size() && is_path_separator(p[at], style)) ++at;
  return at;
}

std::string_view trim_trailing_separators(std::string_view s, PathStyle style) {
  while (!s.empty() && is_path_separator(s.back(), style)) s.remove_suffix(1);
  return s;
}

}  // namespace

bool is_path_separator(char c, PathStyle style) { return c == '/' || (style == PathStyle::windows && c == '\\'); }

bool has_drive_letter(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::string join_path(std::string_view folder, std::string_view name, PathStyle style) {
  if (style == PathStyle::posix) {
    if (!name.empty() && name.front() == '/') return std::string(name);
  } else {
    if (has_drive_letter(name) || starts_with_two_separators(name)) return std::string(name);
    // A name rooted without a drive keeps only the folder's drive: "D:\logs" with "\x" gives
    // "D:\x", and a folder without a drive gives "\x".
    if (!name.empty() && is_path_separator(name.front(), style))
      return std::string(folder.substr(0, has_drive_letter(folder) ? 2 : 0)) + std::string(name);
  }
  std::string out(folder);
  // "C:\logs" and "a.txt" give "C:\logs\a.txt"; "C:\logs\" or an empty folder gets no separator
  // added.
  if (!out.empty() && !is_path_separator(out.back(), style)) out += style == PathStyle::windows ? '\\' : '/';
  out += name;
  return out;
}

std::string expand_user_path_with(std::string_view path, const std::optional<std::string>& profile, PathStyle style) {
  const std::string trimmed = utf8_lossy(trim_whitespace(path));
  if (!profile) return trimmed;
  if (trimmed == "~") return *profile;
  // Trimming comes first, so " ~/logs " expands to the profile joined with "logs"; "~user" is not
  // expanded.
  if (trimmed.size() > 1 && trimmed.starts_with("~/")) return join_path(*profile, trimmed.substr(2), style);
  return trimmed;
}

std::string folded_path_text(std::string_view path) {
  std::string out = ascii_lower(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool path_text_is_under(std::string_view path, std::string_view folder) {
  if (path.empty() || folder.empty()) return false;
  const std::string lp = folded_path_text(path);
  const std::string lf = folded_path_text(folder);
  // The byte after the folder must be "/", so "C:\logs2\a" is not under "C:\Logs" while
  // "c:/logs/a" is.
  return lp == lf || (lp.size() > lf.size() && lp.starts_with(lf) && lp[lf.size()] == '/');
}

std::optional<std::string_view> path_parent(std::string_view path, PathStyle style) {
  const std::size_t root = root_length(path, style);
  std::string_view rest = trim_trailing_separators(path.substr(root), style);
  // A trailing "." names nothing of its own.
  while (rest == "." || rest.ends_with("/.") || (style == PathStyle::windows && rest.ends_with("\\.")))
    rest = trim_trailing_separators(rest.substr(0, rest.size() - 1), style);
  if (rest.empty()) return std::nullopt;
  std::size_t cut = rest.size();
  while (cut > 0 && !is_path_separator(rest[cut - 1], style)) --cut;
  // Only one component follows the root, so the parent is the root itself: "/" for "/a", "C:\" for
  // "C:\a", empty for "x.log".
  if (cut == 0) return path.substr(0, root);
  return path.substr(0, root + trim_trailing_separators(rest.substr(0, cut), style).size());
}

std::optional<std::string_view> path_file_name(std::string_view path, PathStyle style) {
  const std::size_t root = root_length(path, style);
  std::string_view rest = trim_trailing_separators(path.substr(root), style);
  while (rest == "." || rest.ends_with("/.") || (style == PathStyle::windows && rest.ends_with("\\.")))
    rest = trim_trailing_separators(rest.substr(0, rest.size() - 1), style);
  std::size_t cut = rest.size();
  while (cut > 0 && !is_path_separator(rest[cut - 1], style)) --cut;
  return normal_component_name(rest.substr(cut));
}

std::optional<std::string_view> normal_component_name(std::string_view component) {
  if (component.empty() || component == "." || component == "..") return std::nullopt;
  return component;
}

std::vector<std::string> collect_path_component_names(std::string_view path, PathStyle style) {
  std::vector<std::string> names;
  std::string_view rest = path.substr(root_length(path, style));
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !is_path_separator(rest[end], style)) ++end;
    if (auto name = normal_component_name(rest.substr(0, end))) names.emplace_back(*name);
    // The last component has no separator after it, so only its own length is removed and the view
    // never steps past its end.
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
  }
  return names;
}

}  // namespace mervane_lib
