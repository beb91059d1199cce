#pragma once

#include <cstddef>
#include <string_view>

namespace mervane_lib {

// Whether the code point has the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// Byte length of the white-space character at the start of `text`, or 0 when the text is
// empty or starts with anything else (bytes that are not well-formed UTF-8 included).
std::size_t leading_white_space_length(std::string_view text);

// Byte length of the white-space character that ends `text`, or 0 as above.
std::size_t trailing_white_space_length(std::string_view text);

// The text without leading, trailing, or both leading and trailing Unicode white space.
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
std::string_view trim_white_space(std::string_view text);

}  // namespace mervane_lib
