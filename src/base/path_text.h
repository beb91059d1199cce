#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/path_style.h"

namespace mervane_lib {

// The rules of path text, read lexically (nothing is looked up on disk). Windows style reads "\"
// and "/" as separators and knows drive ("C:") and UNC ("\\server\share") prefixes; POSIX style
// reads "/".

bool is_path_separator(char c, PathStyle style);

// Whether the text starts with a drive letter and a colon ("C:").
bool has_drive_letter(std::string_view path);

// The folder text, the style's separator unless the folder is empty or already ends in one
// ("\" or "/" on Windows, "/" on POSIX), then the name. A rooted name replaces the folder (on
// Windows a name rooted without a drive keeps the folder's drive).
std::string join_path(std::string_view folder, std::string_view name,
                      PathStyle style = kNativePathStyle);

// "~" and "~/rest" expanded to the given profile folder; anything else only trimmed (and made
// valid UTF-8). Without a profile folder nothing expands.
std::string expand_user_path_with(std::string_view path, const std::optional<std::string>& profile,
                                  PathStyle style);

// The text with ASCII letters lowered and "\" read as "/": two paths that fold alike name the
// same place to the ignore and exclude lists.
std::string folded_path_text(std::string_view path);

// Whether the (already expanded) path is the folder or lies inside it, compared folded.
bool path_text_is_under(std::string_view path, std::string_view folder);

// The path without its last component (trailing separators dropped), or nothing when only a
// root or prefix is left (or the path is empty). "x.log" has the empty parent.
std::optional<std::string_view> path_parent(std::string_view path,
                                            PathStyle style = kNativePathStyle);

// The last component when it is a plain name (not a root, prefix or ".."), else nothing.
std::optional<std::string_view> path_file_name(std::string_view path,
                                               PathStyle style = kNativePathStyle);

// The plain name of one component, or nothing for "", "." and "..".
std::optional<std::string_view> normal_component_name(std::string_view component);

// The plain name components in order: prefixes, the root, "." and ".." are left out.
std::vector<std::string> collect_path_component_names(std::string_view path,
                                                      PathStyle style = kNativePathStyle);

}  // namespace mervane_lib
