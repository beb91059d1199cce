#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mervane_lib {

// The text without leading and trailing Unicode white space (the White_Space property).
// Bytes that are not valid UTF-8 count as non-space.
std::string_view trim_whitespace(std::string_view text);

// The text without leading Unicode white space.
std::string_view trim_whitespace_start(std::string_view text);

// Byte length of the white-space character that starts the text, or 0 when it starts with
// anything else (or is empty).
std::size_t leading_whitespace_length(std::string_view text);

// Whether the byte is one of the ASCII digits 0-9.
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The byte with A-Z turned into a-z; every other byte unchanged.
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The text with the ASCII letters A-Z turned into a-z; every other byte unchanged.
std::string ascii_lower(std::string_view text);

// Equality that folds only the ASCII letters.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// The length in bytes of the control character that begins at `at`, or 0 when none does: C0
// (line breaks and tabs included) and DEL take one byte, a C1 character (U+0080 to U+009F in
// UTF-8) two.
std::size_t control_character_length(std::string_view text, std::size_t at);

// Whether the text holds a control character (as control_character_length counts them).
bool contains_control_character(std::string_view text);

}  // namespace mervane_lib
