#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"

namespace mervane_lib {

// Containers nested deeper than this are refused. No document this program reads comes near it,
// and every recursive walk of a parsed document (a copy, a dump, a comparison) stays shallow.
inline constexpr std::size_t kJsonDepthLimit = 256;

// Text read as one JSON document, refused when it nests deeper than `depth_limit`. The error is
// the reader's message without its exception tag ("parse error at line 1, column 3: syntax error
// ..."); nesting past the limit reads "parse error at line L, column C: nesting deeper than N levels".
Result<nlohmann::json> parse_json_bounded(std::string_view text, std::size_t depth_limit = kJsonDepthLimit);

}  // namespace mervane_lib
