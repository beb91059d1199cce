#include "base/utf8.h"

namespace mervane_lib {

namespace {

// What a lead byte promises: the sequence length and the range its second byte must be in
// (the well-formed byte table of the Unicode standard). Length 0 for a byte that cannot lead.
struct Lead {
  std::size_t len;
  unsigned char lo, hi;
};

Lead lead_of(unsigned char b0) {
  if (b0 < 0x80) return {1, 0, 0};
  if (b0 >= 0xC2 && b0 <= 0xDF) return {2, 0x80, 0xBF};
  if (b0 >= 0xE0 && b0 <= 0xEF) return {3, static_cast<unsigned char>(b0 == 0xE0 ? 0xA0 : 0x80),
                                        static_cast<unsigned char>(b0 == 0xED ? 0x9F : 0xBF)};
  if (b0 >= 0xF0 && b0 <= 0xF4) return {4, static_cast<unsigned char>(b0 == 0xF0 ? 0x90 : 0x80),
                                        static_cast<unsigned char>(b0 == 0xF4 ? 0x8F : 0xBF)};
  return {0, 0, 0};
}

// How many bytes at the start of `s` fit the sequence their lead byte begins: the whole
// sequence when it is valid, else the maximal invalid subpart (at least 1).
std::size_t matched_prefix(std::string_view s, const Lead& lead) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (lead.len <= 1) return 1;
  std::size_t i = 1;
  if (i < s.size() && byte(i) >= lead.lo && byte(i) <= lead.hi) {
    ++i;
    while (i < s.size() && i < lead.len && byte(i) >= 0x80 && byte(i) <= 0xBF) ++i;
  }
  return i;
}

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is invalid.
std::size_t valid_sequence_length(std::string_view s) {
  const Lead lead = lead_of(static_cast<unsigned char>(s[0]));
  if (lead.len == 0) return 0;
  return matched_prefix(s, lead) == lead.len ? lead.len : 0;
}

// How many bytes of an invalid sequence at the start of `s` form one maximal subpart,
// so that the lossy conversion replaces it with exactly one U+FFFD.
std::size_t invalid_prefix_length(std::string_view s) {
  const Lead lead = lead_of(static_cast<unsigned char>(s[0]));
  if (lead.len == 0) return 1;
  return matched_prefix(s, lead);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t n = valid_sequence_length(bytes);
    if (n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t n = valid_sequence_length(bytes);
    if (n) {
      out.append(bytes.substr(0, n));
    } else {
      n = invalid_prefix_length(bytes);
      out += "\xEF\xBF\xBD";
    }
    bytes.remove_prefix(n);
  }
  return out;
}

std::size_t utf8_floor_boundary(std::string_view text, std::size_t limit) {
  if (limit >= text.size()) return text.size();
  std::size_t at = limit;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace mervane_lib
