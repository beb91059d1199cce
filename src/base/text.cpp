/*
 * Trims Unicode white space from UTF-8 text and tests ASCII case and control characters.
 * space_at_start decodes one character of up to three bytes at the front and reports its length;
 * space_at_end steps back to the last character's lead byte and reuses it, and the trim functions
 * loop over both. Invalid bytes count as not space.
 */
#include "base/text.h"

#include <cstdint>

namespace mervane_lib {

namespace {

bool is_unicode_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Every white-space character lies in U+0000..U+3000, so one- to three-byte forms are enough;
// anything else (including invalid bytes) is reported as not space.
bool space_at_start(std::string_view s, std::size_t& len) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return false;
  if (b(0) < 0x80) {
    len = 1;
    return is_unicode_space(b(0));
  }
  if ((b(0) & 0xE0) == 0xC0 && s.size() >= 2 && (b(1) & 0xC0) == 0x80) {
    len = 2;
    // 0xC2 0xA0 decodes to (0x02 << 6) | 0x20 = U+00A0, the no-break space.
    return is_unicode_space(((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu));
  }
  if ((b(0) & 0xF0) == 0xE0 && s.size() >= 3 && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80) {
    len = 3;
    // 0xE3 0x80 0x80 decodes to 0x3 << 12 = U+3000.
    return is_unicode_space(((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu));
  }
  return false;
}

bool space_at_end(std::string_view s, std::size_t& len) {
  // Step back over continuation bytes to the lead byte of the last character (at most 3 bytes).
  std::size_t start = s.size();
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    start = s.size() - n;
    if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
  }
  if (start == s.size()) return false;
  std::size_t l = 0;
  // The character must begin at the found lead byte and end at the text's end; a cut-off tail such
  // as "a\xC2" is not space.
  if (!space_at_start(s.substr(start), l) || start + l != s.size()) return false;
  len = l;
  return true;
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) {
  std::size_t len = 0;
  while (space_at_start(text, len)) text.remove_prefix(len);
  while (space_at_end(text, len)) text.remove_suffix(len);
  return text;
}

std::string_view trim_whitespace_start(std::string_view text) {
  std::size_t len = 0;
  while (space_at_start(text, len)) text.remove_prefix(len);
  return text;
}

std::size_t leading_whitespace_length(std::string_view text) {
  std::size_t len = 0;
  return space_at_start(text, len) ? len : 0;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::size_t control_character_length(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  // text[at] is read without a bounds check, so at must be below the text's size.
  if (c < 0x20 || c == 0x7F) return 1;
  if (c == 0xC2 && at + 1 < text.size()) {
    const auto next = static_cast<unsigned char>(text[at + 1]);
    // U+0080..U+009F are encoded as 0xC2 0x80..0x9F, so "\xC2\x9B" counts as one two-byte control.
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  return 0;
}

bool contains_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (control_character_length(text, i) != 0) return true;
  }
  return false;
}

}  // namespace mervane_lib
