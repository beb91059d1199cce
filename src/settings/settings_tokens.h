#pragma once

// Token rules the settings reader and its syntax diagnoser share: JSON white space, the extent
// of a number token and how a number is classified.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/text.h"

namespace mervane_lib::settings_tokens {

inline bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first byte at or after `i` that is not JSON white space.
inline std::size_t skip_json_space(std::string_view text, std::size_t i) {
  while (i < text.size() && is_json_space(text[i])) ++i;
  return i;
}

// A number as the reader classifies it: a non-negative integer, a negative integer, or a float
// (anything with a fraction or exponent, "-0", and integers past the 64-bit range).
struct Number {
  enum Kind { unsigned_int, signed_int, floating } kind = unsigned_int;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  bool out_of_range = false;  // a float too large for 64 bits
};

Number classify_number(std::string_view raw);

// The end of the number token that starts at `i` (its syntax is checked elsewhere).
std::size_t number_end(std::string_view text, std::size_t i);

}  // namespace mervane_lib::settings_tokens
