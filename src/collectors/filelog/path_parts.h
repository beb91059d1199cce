#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/path_style.h"

namespace mervane_lib::collectors::filelog {

// Lexical path splitting (nothing is looked up on disk). Windows style reads "\" and "/" as
// separators and knows drive ("C:") and UNC ("\\server\share") prefixes; POSIX style reads "/".

// The path without its last component (trailing separators dropped), or nothing when only a
// root or prefix is left (or the path is empty). "x.log" has the empty parent.
std::optional<std::string_view> path_parent(std::string_view path,
                                            platform::PathStyle style = platform::kNativePathStyle);

// The last component when it is a plain name (not a root, prefix or ".."), else nothing.
std::optional<std::string_view> path_file_name(std::string_view path,
                                               platform::PathStyle style = platform::kNativePathStyle);

// The plain name of one component, or nothing for "", "." and "..".
std::optional<std::string_view> normal_component_name(std::string_view component);

// The plain name components in order: prefixes, the root, "." and ".." are left out.
std::vector<std::string> collect_path_component_names(std::string_view path,
                                                      platform::PathStyle style = platform::kNativePathStyle);

}  // namespace mervane_lib::collectors::filelog
