#include "collectors/filelog/line_rules.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/text.h"
#include "platform/sha256.h"

namespace mervane_lib::collectors::filelog {

namespace {

constexpr std::array<std::string_view, 28> kSuppressing = {
    "no error",     "without error", "error-free",    "error free",    "error code 0", "errorcode=0",
    "errorcode: 0", "errors: 0",     "errors=0",      "0 errors",      "successfully", "success:",
    "recovered",    "failover",      "ignoring",      "ignore ",       "debug",        "trace",
    "verbose",      "info -",        " level=info",   " level=debug",  " level=trace", "[info]",
    "[debug]",      "[trace]",       "[verbose]",     "warning: deprecated",
};

// What makes a line concerning: a word standing alone, a text anywhere, or the start of a
// Windows error code, which counts only beside a word that says it is one.
enum class Mark { word, text, hresult };
struct Concerning {
  std::string_view text;
  Mark mark;
};
constexpr std::array<Concerning, 11> kConcerning = {{
    {"error", Mark::word},
    {"fatal", Mark::word},
    {"critical", Mark::word},
    {"err", Mark::word},
    {"corrupt", Mark::word},
    {"[error]", Mark::text},
    {"level=error", Mark::text},
    {"level:error", Mark::text},
    {"corruption", Mark::text},
    {"\"level\":\"error\"", Mark::text},
    {"0x800", Mark::hresult},
}};
constexpr std::array<std::string_view, 4> kHresultCompanions = {"fail", "error", "exception", "hresult"};

// The digits that a text above holds; the rules read no other digit for itself (a digit is a
// word byte, like any other).
constexpr std::array<bool, 256> kRuleDigits = [] {
  std::array<bool, 256> read{};
  auto add = [&](std::string_view text) {
    for (char c : text)
      if (c >= '0' && c <= '9') read[static_cast<unsigned char>(c)] = true;
  };
  for (std::string_view t : kSuppressing) add(t);
  for (const Concerning& c : kConcerning) add(c.text);
  for (std::string_view t : kHresultCompanions) add(t);
  return read;
}();



bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A set of lower-case texts, each at least kLead bytes long, looked for in any ASCII letter case
// all in one pass over a line, which is never copied to fold it. A text can only begin where
// each of the next kLead bytes is its byte at that place: one table per place gives, for a byte,
// the texts that have it there, so for most bytes three lookups rule every text out.
template <std::size_t N>
class FoldedTexts {
public:
  static constexpr std::size_t kLead = 3;

  template <class Entry, class Text>
  constexpr FoldedTexts(const std::array<Entry, N>& entries, Text text_of) {
    static_assert(N <= 32);
    for (std::size_t k = 0; k < N; ++k) {
      texts_[k] = text_of(entries[k]);
      for (std::size_t place = 0; place < kLead; ++place) {
        const auto c = static_cast<unsigned char>(texts_[k].at(place));
        having_[place][c] |= 1u << k;
        if (c >= 'a' && c <= 'z') having_[place][c - 'a' + 'A'] |= 1u << k;
      }
    }
  }

  // Calls `found(k, at)` for each text k that occurs at byte `at`, in order of `at`, until it
  // returns true; gives whether one did.
  template <class Found>
  bool scan(std::string_view line, Found found) const {
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    for (std::size_t at = 0; at + kLead <= line.size(); ++at) {
      std::uint32_t m = having_[0][p[at]] & having_[1][p[at + 1]] & having_[2][p[at + 2]];
      for (; m != 0; m &= m - 1) {
        const auto k = static_cast<std::size_t>(std::countr_zero(m));
        if (rest_matches(line, at, texts_[k]) && found(k, at)) return true;
      }
    }
    return false;
  }

  bool any(std::string_view line) const {
    return scan(line, [](std::size_t, std::size_t) { return true; });
  }

private:
  static bool rest_matches(std::string_view line, std::size_t at, std::string_view text) {
    if (line.size() - at < text.size()) return false;
    for (std::size_t m = kLead; m < text.size(); ++m)
      if (ascii_lower(line[at + m]) != text[m]) return false;
    return true;
  }

  std::array<std::string_view, N> texts_{};
  std::array<std::array<std::uint32_t, 256>, kLead> having_{};
};

constexpr auto same = [](std::string_view t) { return t; };
constexpr FoldedTexts<28> kSuppressingSet(kSuppressing, same);
constexpr FoldedTexts<11> kConcerningSet(kConcerning, [](const Concerning& c) { return c.text; });
constexpr FoldedTexts<4> kCompanionSet(kHresultCompanions, same);
constexpr std::array<std::string_view, 1> kCorrupt = {"corrupt"};
constexpr FoldedTexts<1> kCorruptSet(kCorrupt, same);

// Neighbouring bytes, where present, that are not ASCII letters or digits (a byte of a
// multi-byte character is a separator).
bool stands_alone(std::string_view line, std::size_t at, std::size_t size) {
  const bool left_ok = at == 0 || !is_word_byte(line[at - 1]);
  const std::size_t end = at + size;
  return left_ok && (end >= line.size() || !is_word_byte(line[end]));
}

}  // namespace

bool is_suppressed_line(std::string_view line) { return kSuppressingSet.any(line); }

bool has_word_corrupt(std::string_view line) {
  return kCorruptSet.scan(line, [&](std::size_t, std::size_t at) { return stands_alone(line, at, kCorrupt[0].size()); });
}

bool is_concerning_line(std::string_view line) {
  bool hresult = false;
  const bool marked = kConcerningSet.scan(line, [&](std::size_t k, std::size_t at) {
    switch (kConcerning[k].mark) {
      case Mark::word: return stands_alone(line, at, kConcerning[k].text.size());
      case Mark::text: return true;
      case Mark::hresult: hresult = true; return false;
    }
    return false;
  });
  return marked || (hresult && kCompanionSet.any(line));
}

DigitLikeness digit_likeness(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return DigitLikeness::unlike;
  const std::size_t n = a.size();
  DigitLikeness likeness = DigitLikeness::same_rules;
  std::size_t k = 0;
  // Most of two such lines is the same: eight bytes are compared at once, and bytes one by one
  // only where they differ.
  while (k < n) {
    if (n - k >= 8) {
      std::uint64_t x, y;
      std::memcpy(&x, a.data() + k, 8);
      std::memcpy(&y, b.data() + k, 8);
      if (x == y) {
        k += 8;
        continue;
      }
    }
    for (const std::size_t end = std::min(n, k + 8); k < end; ++k) {
      if (a[k] == b[k]) continue;
      if (!is_ascii_digit(a[k]) || !is_ascii_digit(b[k])) return DigitLikeness::unlike;
      // The shape reads digits as numbers alike, but for a 0 before an "x": a hex value may begin
      // there in one line and not in the other. (A byte after a differing digit that differs too
      // is a digit in both lines, never an "x".)
      if ((a[k] == '0' || b[k] == '0') && k + 1 < n && (a[k + 1] == 'x' || a[k + 1] == 'X'))
        return DigitLikeness::unlike;
      if (kRuleDigits[static_cast<unsigned char>(a[k])] || kRuleDigits[static_cast<unsigned char>(b[k])])
        likeness = DigitLikeness::same_shape;
    }
  }
  return likeness;
}

std::string short_sha256_hex(std::string_view text) { return platform::sha256_hex(text).substr(0, 16); }

bool is_cbs_log_path(std::string_view path) {
  static constexpr std::string_view kTail = "/cbs.log";
  if (path.size() < kTail.size()) return false;
  const std::string_view tail = path.substr(path.size() - kTail.size());
  for (size_t i = 0; i < kTail.size(); ++i) {
    char c = tail[i];
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kTail[i]) return false;
  }
  return true;
}

}  // namespace mervane_lib::collectors::filelog
