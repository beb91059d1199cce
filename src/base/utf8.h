#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mervane_lib {

// Whether the bytes form well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The text with each maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Length of the longest prefix of at most `limit` bytes that ends on a character boundary.
std::size_t utf8_floor_boundary(std::string_view text, std::size_t limit);

}  // namespace mervane_lib
