/*
 * Recognises Unicode white space in UTF-8 text with a decoder narrowed to the lead bytes white
 * space can have, and builds the leading and trailing lengths and the three trims on it. The trims
 * repeat until no white space is left at their end.
 */
#include "base/whitespace.h"

namespace mervane_lib {

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0020:
    case 0x0085: case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

// Every white-space character is ASCII or one of a few two- and three-byte sequences,
// so decoding only those forms is enough; anything else is simply "not white space".
std::size_t white_space_at(std::string_view text, std::size_t at) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const std::size_t left = text.size() - at;
  if (left == 0) return 0;
  const unsigned char b0 = b(0);
  if (b0 < 0x80) return is_unicode_white_space(b0) ? 1 : 0;
  // U+0085 and U+00A0 are the only two-byte white-space characters, both led by 0xC2.
  if (b0 == 0xC2 && left >= 2) return (b(1) == 0x85 || b(1) == 0xA0) ? 2 : 0;
  // Leads 0xE1..0xE3 cover U+1000..U+3FFF, where U+1680 and U+2000..U+3000 lie.
  if ((b0 == 0xE1 || b0 == 0xE2 || b0 == 0xE3) && left >= 3) {
    if ((b(1) & 0xC0) != 0x80 || (b(2) & 0xC0) != 0x80) return 0;
    const char32_t c = (char32_t(b0 & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | char32_t(b(2) & 0x3F);
    return is_unicode_white_space(c) ? 3 : 0;
  }
  return 0;
}

}  // namespace

std::size_t leading_white_space_length(std::string_view text) { return white_space_at(text, 0); }

std::size_t trailing_white_space_length(std::string_view text) {
  // Tries the last 1, 2 and 3 bytes in turn; the character found must reach exactly the end, so
  // text ending "\xE3\x80\x80" matches only at length 3.
  for (std::size_t len = 1; len <= 3 && len <= text.size(); ++len) {
    const std::size_t at = text.size() - len;
    if (white_space_at(text, at) == len) return len;
  }
  return 0;
}

std::string_view trim_white_space_start(std::string_view text) {
  while (std::size_t n = leading_white_space_length(text)) text.remove_prefix(n);
  return text;
}

std::string_view trim_white_space_end(std::string_view text) {
  while (std::size_t n = trailing_white_space_length(text)) text.remove_suffix(n);
  return text;
}

std::string_view trim_white_space(std::string_view text) { return trim_white_space_end(trim_white_space_start(text)); }

}  // namespace mervane_lib
