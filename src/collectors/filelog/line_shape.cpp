#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "collectors/filelog/line_rules.h"

namespace mervane_lib::collectors::filelog {

namespace {

// What a byte is to the shape. Every byte not named here is dropped; "h" may begin a web
// address and so ends a run of letters.
enum Kind : unsigned char { kDropped, kSpace, kLetter, kWebStart, kDigit, kOpen };

constexpr std::array<unsigned char, 256> kKinds = [] {
  std::array<unsigned char, 256> kinds{};
  for (int c = 'a'; c <= 'z'; ++c) kinds[c] = kinds[c - 'a' + 'A'] = kLetter;
  kinds['h'] = kinds['H'] = kWebStart;
  for (int c = '0'; c <= '9'; ++c) kinds[c] = kDigit;
  for (unsigned char c : {'\t', '\n', '\f', '\r', ' '}) kinds[c] = kSpace;
  kinds['['] = kOpen;
  return kinds;
}();

unsigned char kind_of(char c) { return kKinds[static_cast<unsigned char>(c)]; }

// Setting bit 5 lower-cases an ASCII letter, and gives a lower-case letter only for that letter
// in either case: the test for a letter of a fixed word in any case.
unsigned fold_bit(char c) { return static_cast<unsigned char>(c) | 0x20u; }

bool is_hex_digit_any_case(char c) {
  const unsigned u = fold_bit(c);
  return (c >= '0' && c <= '9') || (u >= 'a' && u <= 'f');
}

bool is_shape_space(char c) { return kind_of(c) == kSpace; }
bool is_ascii_letter(char c) { return kind_of(c) == kLetter || kind_of(c) == kWebStart; }

// "http://" or "https://" in any letter case at `at`, where an "h" is.
bool begins_web_address(std::string_view line, size_t at) {
  const size_t left = line.size() - at;
  if (left < 7 || fold_bit(line[at + 1]) != 't' || fold_bit(line[at + 2]) != 't' || fold_bit(line[at + 3]) != 'p')
    return false;
  size_t colon = at + 4;
  if (fold_bit(line[colon]) == 's') {
    if (left < 8) return false;
    ++colon;
  }
  return line[colon] == ':' && line[colon + 1] == '/' && line[colon + 2] == '/';
}

constexpr std::uint32_t month_key(char a, char b, char c) {
  return static_cast<std::uint32_t>(a) << 16 | static_cast<std::uint32_t>(b) << 8 | static_cast<std::uint32_t>(c);
}

// A month's first three letters in any letter case at `at`, where a letter is.
bool begins_month(std::string_view line, size_t at) {
  if (line.size() - at < 3) return false;
  switch (fold_bit(line[at]) << 16 | fold_bit(line[at + 1]) << 8 | fold_bit(line[at + 2])) {
    case month_key('j', 'a', 'n'): case month_key('f', 'e', 'b'): case month_key('m', 'a', 'r'):
    case month_key('a', 'p', 'r'): case month_key('m', 'a', 'y'): case month_key('j', 'u', 'n'):
    case month_key('j', 'u', 'l'): case month_key('a', 'u', 'g'): case month_key('s', 'e', 'p'):
    case month_key('o', 'c', 't'): case month_key('n', 'o', 'v'): case month_key('d', 'e', 'c'):
      return true;
    default: return false;
  }
}

// Room for a space and a placeholder beyond the line's own length, to begin with.
constexpr size_t kMostWrittenPerStep = 4;

}  // namespace

std::string line_shape(std::string_view line) {
  // One pass over the line as it is, letters folded as they are read: a log line may be many
  // megabytes, and only the shape is built, in room the size of the line (grown only when short
  // numbers become longer placeholders). The state lives in plain locals, which the compiler
  // keeps in registers although each byte written could alias memory.
  const size_t n = line.size();
  std::string shape(n + kMostWrittenPerStep, '\0');
  char* base = shape.data();
  char* out = base;
  char* room_end = base + shape.size();
  auto make_room = [&](size_t more) {
    if (static_cast<size_t>(room_end - out) >= more) return;
    const auto used = static_cast<size_t>(out - base);
    shape.resize(std::max(2 * shape.size(), used + more));
    base = shape.data();
    out = base + used;
    room_end = base + shape.size();
  };
  bool pending_space = false;  // white space read after the first word
  // Begins a word: the space before it, when one is due, and room for `size` bytes.
  auto begin_word = [&](size_t size) {
    make_room(size + 1);
    if (pending_space) *out++ = ' ';
    pending_space = false;
  };
  auto put = [&](std::string_view placeholder) {
    begin_word(placeholder.size());
    for (char c : placeholder) *out++ = c;
  };
  bool closed_later = true;  // until a search for "]" finds none after some "["
  size_t i = 0;
  while (i < n) {
    switch (kind_of(line[i])) {
      case kDropped: ++i; break;
      case kSpace:
        pending_space = out != base;
        ++i;
        break;
      case kOpen:
        if (closed_later) {
          if (const size_t close = line.find(']', i + 1); close != std::string_view::npos) {
            i = close + 1;
            put("ID");
            break;
          }
          closed_later = false;
        }
        ++i;  // a "[" that nothing closes is dropped like other signs
        break;
      case kDigit:
        if (line[i] == '0' && i + 3 < n && fold_bit(line[i + 1]) == 'x' && is_hex_digit_any_case(line[i + 2]) &&
            is_hex_digit_any_case(line[i + 3])) {
          for (i += 2; i < n && is_hex_digit_any_case(line[i]);) ++i;
          put("HEX");
        } else {
          while (i < n && line[i] >= '-' && line[i] <= ':') ++i;
          put("NUM");
        }
        break;
      default:  // a letter
        if (kind_of(line[i]) == kWebStart && begins_web_address(line, i)) {
          while (i < n && !is_shape_space(line[i])) ++i;
          put("URL");
        } else if ((i == 0 || is_shape_space(line[i - 1])) && begins_month(line, i)) {
          while (i < n && is_ascii_letter(line[i])) ++i;
          put("MON");
        } else {
          // The letters up to the next "h", which may begin a web address; none of them starts
          // a word.
          begin_word(1);
          *out++ = static_cast<char>(fold_bit(line[i++]));
          for (; i < n && kind_of(line[i]) == kLetter; ++i) {
            if (out == room_end) make_room(1);
            *out++ = static_cast<char>(fold_bit(line[i]));
          }
        }
        break;
    }
  }
  shape.resize(static_cast<size_t>(out - base));
  return shape;
}

}  // namespace mervane_lib::collectors::filelog
