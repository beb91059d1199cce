/*
 * Finds a time stamp near the start of a log line by trying four forms in order on each candidate
 * text: ISO 8601, month name first, syslog without a year, and slash dates. The candidates are the
 * line without leading white space, that text after a leading "[", and the text from where
 * find_tail sees a stamp begin. Each form cuts a bounded head at a character boundary and checks
 * its shape by hand before giving a token to the platform parsers. Local times count only when the
 * zone gives a single instant, and results outside the years 0000 to 9999 are dropped.
 */
#include "logfiles/log_time.h"

#include <array>

#include "base/text.h"

namespace mervane_lib::logfiles {

namespace {

using platform::CivilDateTime;
using platform::Instant;
using platform::LocalNow;
using platform::LocalTimeKind;

// Bytes searched for a stamp that starts later in the line.
constexpr std::size_t kTailWindow = 80;
// Length of "2024-03-01T10:15:30", the part every ISO stamp must have.
constexpr std::size_t kIsoPrefix = 19;
// Room for a full stamp such as "2024-03-01T10:15:30.123456789+05:30", which is 35 bytes.
constexpr std::size_t kIsoTokenMax = 35;
constexpr std::size_t kMonthHead = 48;
constexpr std::size_t kSlashHead = 32;

constexpr std::array<std::string_view, 12> kShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 12> kLongMonths = {"January", "February", "March",     "April",
                                                          "May",     "June",     "July",      "August",
                                                          "September", "October", "November", "December"};

// Tried in order after RFC 3339 fails; the first format whose parse and conversion both succeed
// decides.
constexpr std::array<std::string_view, 4> kIsoOffsetFormats = {
    "%Y-%m-%dT%H:%M:%S%.f%z", "%Y-%m-%d %H:%M:%S%.f%z", "%Y-%m-%dT%H:%M:%S%z", "%Y-%m-%d %H:%M:%S%z"};
constexpr std::array<std::string_view, 4> kIsoLocalFormats = {"%Y-%m-%dT%H:%M:%S%.f", "%Y-%m-%dT%H:%M:%S",
                                                              "%Y-%m-%d %H:%M:%S%.f", "%Y-%m-%d %H:%M:%S"};
constexpr std::array<std::string_view, 12> kMonthFirstFormats = {
    "%b %e, %Y %H:%M:%S%.f", "%b %d, %Y %H:%M:%S%.f", "%b %e, %Y %H:%M:%S", "%b %d, %Y %H:%M:%S",
    "%b %e %Y %H:%M:%S%.f",  "%b %d %Y %H:%M:%S%.f",  "%b %e %Y %H:%M:%S",  "%b %d %Y %H:%M:%S",
    "%B %e, %Y %H:%M:%S%.f", "%B %d, %Y %H:%M:%S%.f", "%B %e, %Y %H:%M:%S", "%B %d, %Y %H:%M:%S"};
// Month first comes before day first, so "03/04/2024 10:00:00" is March 4, while "13/04/2024"
// fails both earlier forms and reads as April 13.
constexpr std::array<std::string_view, 6> kSlashFormats = {"%m/%d/%Y %H:%M:%S%.f", "%m/%d/%Y %H:%M:%S",
                                                           "%Y/%m/%d %H:%M:%S%.f", "%Y/%m/%d %H:%M:%S",
                                                           "%d/%m/%Y %H:%M:%S%.f", "%d/%m/%Y %H:%M:%S"};

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// A UTF-8 continuation byte has the bit pattern 10xxxxxx.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
// Whether a cut at `at` leaves whole characters on both sides.
bool is_boundary(std::string_view s, std::size_t at) { return at >= s.size() || !is_continuation(s[at]); }

// The first `limit` bytes, or the whole text when it is no longer or the cut would split a
// character.
std::string_view head_or_whole(std::string_view s, std::size_t limit) {
  // The whole text, not a shorter cut, is used when the limit falls inside a character, so the
  // head can run past the limit.
  if (s.size() <= limit || !is_boundary(s, limit)) return s;
  return s.substr(0, limit);
}

bool starts_with_short_month(std::string_view s) {
  if (s.size() < 3) return false;
  // Case-sensitive on the first three bytes, so "March" matches through "Mar".
  for (std::string_view m : kShortMonths)
    if (s.substr(0, 3) == m) return true;
  return false;
}

std::optional<Instant> local_instant(const CivilDateTime& civil) {
  const platform::LocalResolution r = platform::local_to_utc(civil);
  if (r.kind != LocalTimeKind::Unique) return std::nullopt;
  return r.instant;
}

// Where a time stamp seems to start further into the line: a digit with "-" four bytes on
// (as in "2024-"), or a month abbreviation, within the first bytes of the line.
std::optional<std::string_view> find_tail(std::string_view text) {
  const std::string_view window = head_or_whole(text, kTailWindow);
  for (std::size_t i = 0; i < window.size(); ++i) {
    if (is_continuation(window[i])) continue;
    const std::size_t left = window.size() - i;
    bool hit = false;
    // The length test keeps window[i + 4] inside the window; "app 2024-03-01 ..." hits at the "2".
    if (left >= 10 && is_ascii_digit(window[i]) && window[i + 4] == '-') hit = true;
    else if (left >= 3 && is_boundary(window, i + 3) && starts_with_short_month(window.substr(i))) hit = true;
    if (hit) {
      // A hit at the start adds nothing, since the whole text was already tried.
      if (i == 0) return std::nullopt;
      // The tail runs to the end of the line, not just to the end of the window.
      return text.substr(i);
    }
  }
  return std::nullopt;
}

// Step A: ISO 8601 date-times.
std::optional<Instant> iso_date_time(std::string_view c) {
  if (c.size() < kIsoPrefix) return std::nullopt;
  for (std::size_t i = 0; i < 4; ++i)
    if (!is_ascii_digit(c[i])) return std::nullopt;
  // Only the year digits and the dash are checked here; the parsers check the rest of the prefix.
  if (c[4] != '-' || !is_boundary(c, kIsoPrefix)) return std::nullopt;
  std::size_t end = kIsoPrefix;
  // Extends over digits and ".:+-Z" up to 35 bytes, so "2024-03-01 10:15:30,123 INFO" yields just
  // "2024-03-01 10:15:30", which a local format then reads.
  while (end < c.size() && end < kIsoTokenMax) {
    const char ch = c[end];
    if (!(is_ascii_digit(ch) || ch == '+' || ch == '-' || ch == '.' || ch == ':' || ch == 'Z')) break;
    ++end;
  }
  const std::string_view token = c.substr(0, end);
  if (auto t = platform::parse_rfc3339(token)) return t;
  for (std::string_view format : kIsoOffsetFormats) {
    if (auto p = platform::parse_date_time(token, format)) {
      // These formats carry the zone offset, so the current zone plays no part.
      if (auto t = platform::civil_to_instant(p->civil, *p->offset_seconds)) return t;
    }
  }
  for (std::string_view format : kIsoLocalFormats) {
    if (auto p = platform::parse_date_time(token, format)) {
      if (auto t = local_instant(p->civil)) return t;
    }
  }
  return std::nullopt;
}

// Step B: "March 5, 2024 10:00:00", "Jan 5 2024 10:00:00.25".
std::optional<Instant> month_name_first(std::string_view c) {
  const std::string_view head = head_or_whole(c, kMonthHead);
  bool named = false;
  // The head only has to start with a month name here; the walk below takes the whole letter run
  // as the month word.
  for (std::string_view m : kLongMonths) named = named || head.starts_with(m);
  for (std::string_view m : kShortMonths) named = named || head.starts_with(m);
  if (!named) return std::nullopt;

  std::size_t at = 0;
  auto skip_spaces = [&] {
    while (at < head.size() && head[at] == ' ') ++at;
  };
  while (at < head.size() && is_ascii_letter(head[at])) ++at;
  // A head made only of letters has no date.
  if (at >= head.size()) return std::nullopt;
  skip_spaces();
  const std::size_t day_start = at;
  while (at < head.size() && is_ascii_digit(head[at])) ++at;
  if (at == day_start) return std::nullopt;
  if (at < head.size() && head[at] == ',') ++at;
  skip_spaces();
  // The year is exactly four digits, and a fifth digit rejects the text.
  for (std::size_t k = 0; k < 4; ++k, ++at)
    if (at >= head.size() || !is_ascii_digit(head[at])) return std::nullopt;
  if (at < head.size() && is_ascii_digit(head[at])) return std::nullopt;
  skip_spaces();
  // The eight bytes of "HH:MM:SS" are taken unchecked here; the format parse checks them.
  if (head.size() - at < 8) return std::nullopt;
  at += 8;
  // An optional fraction needs at least one digit, so "10:00:00." is refused.
  if (at < head.size() && head[at] == '.') {
    ++at;
    const std::size_t digits = at;
    while (at < head.size() && is_ascii_digit(head[at])) ++at;
    if (at == digits) return std::nullopt;
  }
  if (!is_boundary(head, at)) return std::nullopt;

  // For "Jan 5 2024 10:00:00.25 started" the text is "Jan 5 2024 10:00:00.25".
  const std::string_view date_text = head.substr(0, at);
  for (std::string_view format : kMonthFirstFormats) {
    // The first format that parses ends the step, even when its local time is not unique.
    if (auto p = platform::parse_date_time(date_text, format)) return local_instant(p->civil);
  }
  return std::nullopt;
}

// The words of a text split at Unicode white space, up to `N` of them.
template <std::size_t N>
std::size_t first_words(std::string_view text, std::array<std::string_view, N>& words) {
  std::size_t count = 0;
  std::size_t at = 0;
  while (count < N) {
    while (at < text.size()) {
      // Skips white space one character at a time, by that character's byte length.
      const std::size_t n = leading_whitespace_length(text.substr(at));
      if (n == 0) break;
      at += n;
    }
    if (at >= text.size()) break;
    const std::size_t start = at;
    while (at < text.size() && leading_whitespace_length(text.substr(at)) == 0) ++at;
    words[count++] = text.substr(start, at - start);
  }
  return count;
}

// The syslog form "Mar  5 23:59:59": the year is the current one, or the one before when
// that would put the stamp more than two days ahead of now.
template <typename NowFn>
std::optional<Instant> syslog_stamp(std::string_view c, NowFn&& now_fn) {
  std::array<std::string_view, 4> words;
  if (first_words(c, words) < 3) return std::nullopt;
  // A four-digit third word is a year, as in "Mar 5 2024 10:00:00", which the month-first step
  // handles.
  if (words[2].size() == 4 && is_ascii_digit(words[2][0]) && is_ascii_digit(words[2][1]) && is_ascii_digit(words[2][2]) &&
      is_ascii_digit(words[2][3]))
    return std::nullopt;

  unsigned month = 0;
  for (unsigned m = 0; m < 12; ++m)
    if (words[0] == kShortMonths[m]) month = m + 1;
  if (month == 0) return std::nullopt;

  std::string_view day_word = words[1];
  while (day_word.ends_with(',')) day_word.remove_suffix(1);
  if (day_word.empty()) return std::nullopt;
  std::uint32_t day = 0;
  for (char ch : day_word) {
    if (!is_ascii_digit(ch)) return std::nullopt;
    day = day * 10 + static_cast<std::uint32_t>(ch - '0');
    if (day > 31) return std::nullopt;  // no month has more; also keeps the sum from overflowing
  }

  const auto time = platform::parse_date_time(words[2], "%H:%M:%S%.f");
  if (!time) return std::nullopt;

  // The clock is read only once the line has the syslog shape.
  const LocalNow& now = now_fn();
  auto in_year = [&](std::int32_t year) -> std::optional<Instant> {
    if (!platform::is_valid_date(year, month, day)) return std::nullopt;
    CivilDateTime civil = time->civil;
    civil.year = year;
    civil.month = static_cast<std::uint8_t>(month);
    civil.day = static_cast<std::uint8_t>(day);
    return local_instant(civil);
  };
  const auto stamp = in_year(now.local.year);
  // A date the current year lacks, such as Feb 29 in a common year, ends the step without trying
  // the year before.
  if (!stamp) return std::nullopt;
  const auto limit = platform::add_days_checked(now.instant, 2);
  if (!limit) return std::nullopt;
  // With now at 2025-01-01 local, "Dec 31 23:59:59" in 2025 lies past the two-day limit, so it is
  // read as 2024-12-31.
  if (*stamp > *limit) return in_year(now.local.year - 1);
  return stamp;
}

// Step D: "03/04/2024 10:00:00" (month first, then year first, then day first).
std::optional<Instant> slash_date(std::string_view c) {
  const std::string_view head = head_or_whole(c, kSlashHead);
  std::size_t end = 0;
  while (end < head.size()) {
    const char ch = head[end];
    // Takes the run of digits, spaces, dots, slashes and colons, so "03/04/2024 10:00:00 GET"
    // gives "03/04/2024 10:00:00".
    if (!(is_ascii_digit(ch) || ch == ' ' || ch == '.' || ch == '/' || ch == ':')) break;
    ++end;
  }
  if (end == 0) return std::nullopt;
  const std::string_view run = trim_whitespace(head.substr(0, end));
  for (std::string_view format : kSlashFormats) {
    if (auto p = platform::parse_date_time(run, format)) return local_instant(p->civil);
  }
  return std::nullopt;
}

// Only instants of the years 0000-9999 can be written as the result; a stamp that converts to
// one outside them (year 0 at a positive offset, say) counts as not parsing.
std::optional<Instant> writable(std::optional<Instant> t) {
  // Computed once; the bounds are the first second of year 0 and of year 10000.
  static const std::int64_t lowest = platform::days_from_civil(0, 1, 1) * platform::kSecondsPerDay;
  static const std::int64_t beyond = platform::days_from_civil(10000, 1, 1) * platform::kSecondsPerDay;
  if (t && (t->seconds < lowest || t->seconds >= beyond)) return std::nullopt;
  return t;
}

template <typename NowFn>
std::optional<Instant> find_in_candidate(std::string_view c, NowFn&& now_fn) {
  // The first form that yields a writable instant wins.
  if (auto t = writable(iso_date_time(c))) return t;
  if (auto t = writable(month_name_first(c))) return t;
  if (auto t = writable(syslog_stamp(c, now_fn))) return t;
  return writable(slash_date(c));
}

template <typename NowFn>
std::optional<Instant> find_with(std::string_view line, NowFn&& now_fn) {
  const std::string_view text = trim_whitespace_start(line);
  if (text.empty()) return std::nullopt;
  if (auto t = find_in_candidate(text, now_fn)) return t;
  // A stamp in brackets, as in "[2024-03-01 10:00:00] ready", is read past the bracket.
  if (text.front() == '[') {
    if (auto t = find_in_candidate(text.substr(1), now_fn)) return t;
  }
  // Only the first place find_tail finds is tried, and a false start there ends the search.
  if (auto tail = find_tail(text)) return find_in_candidate(*tail, now_fn);
  return std::nullopt;
}

}  // namespace

std::optional<Instant> find_log_time(std::string_view line) {
  // The clock is read only when a syslog-style stamp needs the year, and then once.
  std::optional<LocalNow> now;
  return find_with(line, [&]() -> const LocalNow& {
    if (!now) now = platform::now_local();
    return *now;
  });
}

std::optional<Instant> find_log_time_at(std::string_view line, const LocalNow& now) {
  // A fixed now makes the syslog year choice independent of the clock.
  return find_with(line, [&]() -> const LocalNow& { return now; });
}

std::optional<std::string> parse_log_time(std::string_view line) {
  const auto t = find_log_time(line);
  if (!t) return std::nullopt;
  const platform::Rfc3339Text text = platform::format_rfc3339_utc(*t);
  // An empty text means the instant could not be formatted.
  if (text.size == 0) return std::nullopt;
  return text.str();
}

}  // namespace mervane_lib::logfiles
