#include "collectors/filelog/trigger_scan.h"

#include <algorithm>

namespace mervane_lib::collectors::filelog {

namespace {

constexpr std::string_view kTriggers[] = {"err", "fatal", "critical", "corrupt", "0x800"};

// Each trigger holds one of these letter pairs, which ordinary log text seldom has: "rr" (err,
// corrupt), "cr" (critical), "fa" (fatal), "x8" (0x800), never more than kPairLead bytes after the
// trigger's start (in "corrupt"). The text is searched for the pairs; the triggers are checked
// byte by byte only where one turns up.
constexpr std::size_t kPairLead = 2;

// Setting bit 5 maps 'A'-'Z' onto 'a'-'z' (and a few other bytes onto letters or digits, which
// the exact check then rejects): a cheap case fold for the search.
inline bool pair_at(const unsigned char* p) {
  // Byte-wide values, so that the block loop below compares 16 or more bytes at once.
  const auto a = static_cast<unsigned char>(p[0] | 0x20), b = static_cast<unsigned char>(p[1] | 0x20);
  return (((a == 'r') | (a == 'c')) & (b == 'r')) | ((a == 'f') & (b == 'a')) | ((a == 'x') & (b == '8'));
}

// The pair test over a block at a time, with no branch inside: a loop the compiler turns into
// wide compares where the target has them. Blocks without a pair are the rule; in one with a
// pair, the pair is looked for again in smaller blocks before byte by byte.
constexpr std::size_t kBlock = 128;
constexpr std::size_t kSmallBlock = 16;

// Whether a pair begins at one of the `size` positions from `p` (which has size + 1 readable
// bytes).
template <std::size_t size>
inline bool block_may_hold_pair(const unsigned char* p) {
  unsigned char hit = 0;
  for (std::size_t k = 0; k < size; ++k) hit |= static_cast<unsigned char>(pair_at(p + k));
  return hit != 0;
}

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

}  // namespace

void find_candidate_lines(std::string_view text, std::vector<std::size_t>& starts) {
  starts.clear();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t floor = 0;  // where the text after the last line taken begins
  // Looks for a trigger around each pair that begins in [from, to); gives where to go on: after
  // the line of the first trigger found, or at `to`.
  auto take_pairs = [&](std::size_t from, std::size_t to) {
    for (std::size_t at = from; at < to; ++at) {
      if (!pair_at(bytes + at)) continue;
      for (std::size_t s = std::max(floor, at >= kPairLead ? at - kPairLead : 0); s <= at; ++s) {
        if (!trigger_at(text, s)) continue;
        const std::size_t feed = s == 0 ? std::string_view::npos : text.rfind('\n', s - 1);
        starts.push_back(feed == std::string_view::npos ? 0 : feed + 1);
        const std::size_t end = text.find('\n', s);
        return floor = end == std::string_view::npos ? n : end + 1;
      }
    }
    return to;
  };
  std::size_t i = 0;
  while (i + kBlock + 1 <= n) {
    if (!block_may_hold_pair<kBlock>(bytes + i)) {
      i += kBlock;
      continue;
    }
    const std::size_t block_end = i + kBlock;
    while (i < block_end && i + kSmallBlock + 1 <= n) {
      const std::size_t to = i + kSmallBlock;
      i = block_may_hold_pair<kSmallBlock>(bytes + i) ? take_pairs(i, to) : to;
    }
  }
  // The last pair can begin at the second last byte.
  while (i + 1 < n) i = take_pairs(i, n - 1);
}

}  // namespace mervane_lib::collectors::filelog
