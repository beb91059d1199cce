#include "collectors/filelog/line_rules.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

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

char folded(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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
      if (folded(line[at + m]) != text[m]) return false;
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

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_shape_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};

// Room for a space and a placeholder beyond the line's own length, to begin with.
constexpr size_t kMostWrittenPerStep = 4;

bool begins_folded(std::string_view line, size_t at, std::string_view prefix) {
  if (line.size() - at < prefix.size()) return false;
  for (size_t m = 0; m < prefix.size(); ++m)
    if (folded(line[at + m]) != prefix[m]) return false;
  return true;
}

bool begins_month(std::string_view line, size_t at) {
  return line.size() - at >= 3 &&
         std::any_of(kMonths.begin(), kMonths.end(), [&](std::string_view m) { return begins_folded(line, at, m); });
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
  bool pending_space = false;  // white space read after the first word
  bool closed_later = true;    // until a search for "]" finds none after some "["
  size_t i = 0;
  while (i < n) {
    const char c = folded(line[i]);
    std::string_view word;  // what this step writes: letters as read, or a placeholder
    bool letters = false;
    if (c >= 'a' && c <= 'z') {
      if (c == 'h' && (begins_folded(line, i, "http://") || begins_folded(line, i, "https://"))) {
        while (i < n && !is_shape_space(line[i])) ++i;
        word = "URL";
      } else if ((i == 0 || is_shape_space(line[i - 1])) && begins_month(line, i)) {
        while (i < n && is_ascii_letter(line[i])) ++i;
        word = "MON";
      } else {
        // The letters up to the next "h", which may begin a web address; none of them starts
        // a word.
        size_t j = i + 1;
        while (j < n && is_ascii_letter(line[j]) && folded(line[j]) != 'h') ++j;
        word = line.substr(i, j - i);
        letters = true;
        i = j;
      }
    } else if (c >= '0' && c <= '9') {
      if (c == '0' && i + 3 < n && folded(line[i + 1]) == 'x' && is_hex_digit(folded(line[i + 2])) &&
          is_hex_digit(folded(line[i + 3]))) {
        for (i += 2; i < n && is_hex_digit(folded(line[i]));) ++i;
        word = "HEX";
      } else {
        while (i < n && line[i] >= '-' && line[i] <= ':') ++i;
        word = "NUM";
      }
    } else if (const size_t close = c == '[' && closed_later ? line.find(']', i + 1) : std::string_view::npos;
               close != std::string_view::npos) {
      i = close + 1;
      word = "ID";
    } else {
      if (c == '[') closed_later = false;
      // Anything else but white space is dropped.
      if (is_shape_space(c)) pending_space = out != base;
      ++i;
      continue;
    }
    if (static_cast<size_t>(room_end - out) < word.size() + 1) {
      const auto used = static_cast<size_t>(out - base);
      shape.resize(std::max(2 * shape.size(), used + word.size() + 1));
      base = shape.data();
      out = base + used;
      room_end = base + shape.size();
    }
    if (pending_space) *out++ = ' ';
    pending_space = false;
    if (letters) {
      for (char w : word) *out++ = folded(w);
    } else {
      for (char w : word) *out++ = w;
    }
  }
  shape.resize(static_cast<size_t>(out - base));
  return shape;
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
