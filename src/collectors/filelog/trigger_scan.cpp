#include "collectors/filelog/trigger_scan.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/text.h"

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
  // Byte-wide values, so that the loops below compare many bytes at once where they can.
  const auto a = static_cast<unsigned char>(p[0] | 0x20), b = static_cast<unsigned char>(p[1] | 0x20);
  return (((a == 'r') | (a == 'c')) & (b == 'r')) | ((a == 'f') & (b == 'a')) | ((a == 'x') & (b == '8'));
}

// The text is searched a window of 64 positions at a time: a window without a pair is the rule.
constexpr std::size_t kWindow = 64;

// Bit k is set when a pair begins at p + k, for the 64 positions of the window at p (which has
// 65 readable bytes). A few bits more do no harm, since each is checked for a trigger; a bit
// left out would lose a line.
using PairBits = std::uint64_t (*)(const unsigned char* p);

std::uint64_t pair_bits_bytewise(const unsigned char* p) {
  // A test of the whole window with no branch inside comes first: a loop the compiler may
  // widen, and the only work for most windows.
  unsigned char any = 0;
  for (std::size_t k = 0; k < kWindow; ++k) any |= static_cast<unsigned char>(pair_at(p + k));
  if (any == 0) return 0;
  std::uint64_t bits = 0;
  for (std::size_t k = 0; k < kWindow; ++k) bits |= static_cast<std::uint64_t>(pair_at(p + k)) << k;
  return bits;
}

#if defined(__SSE2__)
// pair_at for the 16 positions from p, as a byte of all ones per position that begins a pair.
// "rr" and "cr" are found by one compare: 'r' and 'c' differ in bits 0x11, so with those and the
// case bit set both read 0x73, as do 'b' and 's' (and their capitals), which the exact check
// then rejects.
inline __m128i pairs16(const unsigned char* p) {
  const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i a = _mm_or_si128(raw, _mm_set1_epi8(0x20));
  const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), _mm_set1_epi8(0x20));
  auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  const __m128i rr_cr = _mm_and_si128(is(_mm_or_si128(raw, _mm_set1_epi8(0x31)), 0x73), is(b, 'r'));
  const __m128i fa = _mm_and_si128(is(a, 'f'), is(b, 'a'));
  const __m128i x8 = _mm_and_si128(is(a, 'x'), is(b, '8'));
  return _mm_or_si128(rr_cr, _mm_or_si128(fa, x8));
}

std::uint64_t pair_bits_sse2(const unsigned char* p) {
  const __m128i q0 = pairs16(p), q1 = pairs16(p + 16), q2 = pairs16(p + 32), q3 = pairs16(p + 48);
  if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(q0, q1), _mm_or_si128(q2, q3))) == 0) return 0;
  auto bits = [](__m128i q) { return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(q))); };
  return bits(q0) | bits(q1) << 16 | bits(q2) << 32 | bits(q3) << 48;
}
#endif


bool trigger_at(std::string_view text, std::size_t at) {
  for (std::string_view t : kTriggers) {
    if (at + t.size() > text.size()) continue;
    std::size_t k = 0;
    while (k < t.size() && ascii_lower(text[at + k]) == t[k]) ++k;
    if (k == t.size()) return true;
  }
  return false;
}

template <PairBits pair_bits>
void find_with(std::string_view text, std::vector<std::size_t>& starts) {
  starts.clear();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t floor = 0;  // where the text after the last line taken begins
  // Looks for a trigger around the pair that begins at `at` (not below floor); when there is
  // one, takes its line and moves floor past it.
  auto take_pair = [&](std::size_t at) {
    for (std::size_t s = std::max(floor, at >= kPairLead ? at - kPairLead : 0); s <= at; ++s) {
      if (!trigger_at(text, s)) continue;
      const std::size_t feed = s == 0 ? std::string_view::npos : text.rfind('\n', s - 1);
      starts.push_back(feed == std::string_view::npos ? 0 : feed + 1);
      const std::size_t end = text.find('\n', s);
      floor = end == std::string_view::npos ? n : end + 1;
      return;
    }
  };
  std::size_t i = 0;
  while (i + kWindow + 1 <= n) {
    for (std::uint64_t bits = pair_bits(bytes + i); bits != 0; bits &= bits - 1) {
      const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(bits));
      if (at >= floor) take_pair(at);
    }
    i = std::max(i + kWindow, floor);
  }
  // The last pair can begin at the second last byte.
  for (; i + 1 < n; ++i)
    if (i >= floor && pair_at(bytes + i)) take_pair(i);
}

}  // namespace

void find_candidate_lines_bytewise(std::string_view text, std::vector<std::size_t>& starts) {
  find_with<pair_bits_bytewise>(text, starts);
}

void find_candidate_lines(std::string_view text, std::vector<std::size_t>& starts) {
#if defined(__SSE2__)
  find_with<pair_bits_sse2>(text, starts);
#else
  find_with<pair_bits_bytewise>(text, starts);
#endif
}

}  // namespace mervane_lib::collectors::filelog
