#include "collectors/filelog/trigger_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace mervane_lib::collectors::filelog {

namespace {

constexpr std::string_view kTriggers[] = {"err", "fatal", "critical", "corrupt", "0x800"};

// Each trigger holds one of these pairs, which ordinary log text seldom has: "rr" (err,
// corrupt), "fa" (fatal), "cr" (critical), "x8" (0x800). The word-at-a-time pass looks only for
// the pairs; where one turns up, the triggers are checked byte by byte from up to kPairLead
// bytes before it (the pair's farthest place from its trigger's start, in "corrupt").
constexpr char kPairs[][2] = {{'r', 'r'}, {'f', 'a'}, {'c', 'r'}, {'x', '8'}};
constexpr std::size_t kPairLead = 2;

constexpr std::uint64_t repeat(unsigned char c) { return 0x0101010101010101ull * c; }

// Setting bit 5 maps 'A'-'Z' onto 'a'-'z' (and a few other bytes onto letters or digits, which
// the exact check then rejects): a cheap case fold for the first filter.
constexpr std::uint64_t kFold = repeat(0x20);

inline std::uint64_t load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// High bits set in some byte exactly when `v` has a zero byte; such values may be or-ed
// together before the one test.
inline std::uint64_t zero_byte_bits(std::uint64_t v) { return (v - repeat(1)) & ~v; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool trigger_at(std::string_view text, std::size_t at) {
  for (std::string_view t : kTriggers) {
    if (at + t.size() > text.size()) continue;
    std::size_t k = 0;
    while (k < t.size() && lower(text[at + k]) == t[k]) ++k;
    if (k == t.size()) return true;
  }
  return false;
}

// Whether a pair may begin at one of the 8 positions from `p` (which has 9 readable bytes).
inline bool stride_may_hold_pair(const char* p) {
  const std::uint64_t a = load8(p) | kFold, b = load8(p + 1) | kFold;
  std::uint64_t bits = 0;
  for (const auto& pair : kPairs)
    bits |= zero_byte_bits((a ^ repeat(static_cast<unsigned char>(pair[0]))) |
                           (b ^ repeat(static_cast<unsigned char>(pair[1]))));
  return (bits & repeat(0x80)) != 0;
}

}  // namespace

void find_candidate_lines(std::string_view text, std::vector<std::size_t>& starts) {
  starts.clear();
  const std::size_t n = text.size();
  std::size_t i = 0;
  std::size_t floor = 0;  // where the text after the last line taken begins
  auto take_line_at = [&](std::size_t at) {
    const std::size_t feed = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
    starts.push_back(feed == std::string_view::npos ? 0 : feed + 1);
    const std::size_t end = text.find('\n', at);
    floor = end == std::string_view::npos ? n : end + 1;
    return floor;  // go on after this line
  };
  auto first_check = [&](std::size_t at) { return std::max(floor, at >= kPairLead ? at - kPairLead : 0); };
  while (i + 9 <= n) {
    if (!stride_may_hold_pair(text.data() + i)) {
      i += 8;
      continue;
    }
    std::size_t next = i + 8;
    for (std::size_t j = first_check(i); j < i + 8; ++j) {
      if (trigger_at(text, j)) {
        next = take_line_at(j);
        break;
      }
    }
    i = next;
  }
  for (std::size_t j = first_check(i); j < n; ++j)
    if (trigger_at(text, j)) j = take_line_at(j) - 1;
}

}  // namespace mervane_lib::collectors::filelog
