#include "collectors/filelog/line_rules.h"

#include <array>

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

constexpr std::array<std::string_view, 5> kConcerningWords = {"error", "fatal", "critical", "err", "corrupt"};
constexpr std::array<std::string_view, 5> kConcerningTexts = {"[error]", "level=error", "level:error", "corruption",
                                                              "\"level\":\"error\""};
constexpr std::array<std::string_view, 4> kHresultCompanions = {"fail", "error", "exception", "hresult"};

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool has_whole_word(std::string_view lower, std::string_view word) {
  for (size_t at = lower.find(word); at != std::string_view::npos; at = lower.find(word, at + 1)) {
    const bool left_ok = at == 0 || !is_word_byte(lower[at - 1]);
    const size_t end = at + word.size();
    const bool right_ok = end >= lower.size() || !is_word_byte(lower[end]);
    if (left_ok && right_ok) return true;
  }
  return false;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
char folded(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_shape_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};

}  // namespace

void ascii_lower_into(std::string_view text, std::string& out) {
  out.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
}

bool is_suppressed_line(std::string_view lower) {
  for (std::string_view s : kSuppressing)
    if (contains(lower, s)) return true;
  return false;
}

bool has_word_corrupt(std::string_view lower) { return has_whole_word(lower, "corrupt"); }

bool is_concerning_line(std::string_view lower) {
  for (std::string_view w : kConcerningWords)
    if (has_whole_word(lower, w)) return true;
  for (std::string_view t : kConcerningTexts)
    if (contains(lower, t)) return true;
  if (contains(lower, "0x800"))
    for (std::string_view c : kHresultCompanions)
      if (contains(lower, c)) return true;
  return false;
}

std::string line_shape(std::string_view line) {
  // One pass over the line as it is, letters folded as they are read: a log line may be many
  // megabytes, and only the shape is built.
  std::string shape;
  shape.reserve(line.size());
  bool pending_space = false;
  // Keeps ASCII letters, digits and white space; words joined by single spaces.
  auto emit = [&](char c) {
    if (is_shape_space(c)) {
      pending_space = !shape.empty();
    } else if (is_word_byte(c)) {
      if (pending_space) shape += ' ';
      pending_space = false;
      shape += c;
    }
  };
  auto token = [&](std::string_view word) {
    for (char c : word) emit(c);
  };
  auto at = [&](size_t k) { return folded(line[k]); };
  auto begins = [&](size_t k, std::string_view prefix) {
    if (line.size() - k < prefix.size()) return false;
    for (size_t m = 0; m < prefix.size(); ++m)
      if (at(k + m) != prefix[m]) return false;
    return true;
  };
  const size_t n = line.size();
  size_t i = 0;
  while (i < n) {
    const char c = at(i);
    if (c == '[') {
      const size_t close = line.find(']', i + 1);
      if (close != std::string_view::npos) {
        token("ID");
        i = close + 1;
        continue;
      }
    }
    if (c == '0' && i + 3 < n && at(i + 1) == 'x' && is_hex_digit(at(i + 2)) && is_hex_digit(at(i + 3))) {
      size_t j = i + 2;
      while (j < n && is_hex_digit(at(j))) ++j;
      token("HEX");
      i = j;
      continue;
    }
    if (c >= '0' && c <= '9') {
      size_t j = i;
      while (j < n && line[j] >= '-' && line[j] <= ':') ++j;
      token("NUM");
      i = j;
      continue;
    }
    const bool starts_char = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (starts_char && (begins(i, "http://") || begins(i, "https://"))) {
      size_t j = i;
      while (j < n && !is_shape_space(line[j])) ++j;
      token("URL");
      i = j;
      continue;
    }
    if ((i == 0 || is_shape_space(line[i - 1])) && n - i >= 3) {
      bool month = false;
      for (std::string_view m : kMonths) month = month || begins(i, m);
      if (month) {
        size_t j = i;
        while (j < n && is_ascii_letter(line[j])) ++j;
        token("MON");
        i = j;
        continue;
      }
    }
    emit(c);
    ++i;
  }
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
