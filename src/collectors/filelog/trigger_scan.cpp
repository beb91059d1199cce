#include "collectors/filelog/trigger_scan.h"

#include <cstdint>
#include <cstring>

namespace mervane_lib::collectors::filelog {

namespace {

constexpr std::string_view kTriggers[] = {"err", "fatal", "critical", "corrupt", "0x800"};
constexpr std::size_t kTriggerCount = sizeof kTriggers / sizeof kTriggers[0];

constexpr std::uint64_t repeat(unsigned char c) { return 0x0101010101010101ull * c; }

// Setting bit 5 maps 'A'-'Z' onto 'a'-'z' (and a few other bytes onto digits, which the exact
// check then rejects): a cheap case fold for the first filter.
constexpr std::uint64_t kFold = repeat(0x20);

inline std::uint64_t load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline bool has_zero_byte(std::uint64_t v) { return ((v - repeat(1)) & ~v & repeat(0x80)) != 0; }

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

struct Patterns {
  std::uint64_t first[kTriggerCount], second[kTriggerCount], third[kTriggerCount];
  constexpr Patterns() : first(), second(), third() {
    for (std::size_t t = 0; t < kTriggerCount; ++t) {
      first[t] = repeat(static_cast<unsigned char>(kTriggers[t][0]));
      second[t] = repeat(static_cast<unsigned char>(kTriggers[t][1]));
      third[t] = repeat(static_cast<unsigned char>(kTriggers[t][2]));
    }
  }
};
constexpr Patterns kPatterns;

// Whether a trigger may begin at one of the 8 positions from `p` (which has 10 readable bytes).
inline bool stride_may_hold_trigger(const char* p) {
  const std::uint64_t a = load8(p) | kFold, b = load8(p + 1) | kFold, c = load8(p + 2) | kFold;
  bool any = false;
  for (std::size_t t = 0; t < kTriggerCount; ++t)
    any |= has_zero_byte((a ^ kPatterns.first[t]) | (b ^ kPatterns.second[t]) | (c ^ kPatterns.third[t]));
  return any;
}

}  // namespace

void find_candidate_lines(std::string_view text, std::vector<std::size_t>& starts) {
  starts.clear();
  const std::size_t n = text.size();
  std::size_t i = 0;
  auto take_line_at = [&](std::size_t at) {
    const std::size_t feed = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
    starts.push_back(feed == std::string_view::npos ? 0 : feed + 1);
    const std::size_t end = text.find('\n', at);
    return end == std::string_view::npos ? n : end + 1;  // go on after this line
  };
  while (i + 10 <= n) {
    if (!stride_may_hold_trigger(text.data() + i)) {
      i += 8;
      continue;
    }
    std::size_t next = i + 8;
    for (std::size_t j = i; j < i + 8; ++j) {
      if (trigger_at(text, j)) {
        next = take_line_at(j);
        break;
      }
    }
    i = next;
  }
  for (; i < n; ++i)
    if (trigger_at(text, i)) i = take_line_at(i) - 1;
}

}  // namespace mervane_lib::collectors::filelog
