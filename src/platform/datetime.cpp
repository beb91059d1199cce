/*
 * Converts between zone-less calendar wall times and UTC instants on the proleptic Gregorian
 * calendar, and reads and writes them as text. The parsers walk the input with a shared cursor
 * through take_* helpers that advance it only on success, fill a CivilDateTime, and leave range
 * checks to is_valid_civil. civil_to_instant and instant_to_civil_utc map through days_from_civil
 * and its inverse. A leap second is second 60 in civil form and the previous second plus 1e9
 * nanoseconds in an Instant. local_to_utc hands the zone lookup to a per-platform resolver and
 * puts the fraction and leap second back afterwards.
 */
#include "platform/datetime.h"

#include "base/text.h"

namespace mervane_lib::platform {

namespace {

constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;
constexpr std::int32_t kMinYear = -999'999;
constexpr std::int32_t kMaxYear = 999'999;


constexpr std::string_view kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                              "July",    "August",   "September", "October", "November", "December"};

// Reads between min_digits and max_digits decimal digits at `at`.
bool take_number(std::string_view s, std::size_t& at, std::size_t min_digits, std::size_t max_digits,
                 std::uint32_t& out) {
  std::uint32_t value = 0;
  std::size_t n = 0;
  // Stops after max_digits even when more digits follow, so "20240" read with 4,4 gives 2024 and
  // leaves the cursor on the "0"; on failure neither `at` nor `out` changes.
  while (n < max_digits && at + n < s.size() && is_ascii_digit(s[at + n])) {
    value = value * 10 + static_cast<std::uint32_t>(s[at + n] - '0');
    ++n;
  }
  if (n < min_digits) return false;
  at += n;
  out = value;
  return true;
}

// Reads a fraction's digits at `at` (at least one) as nanoseconds; digits past the ninth only
// add precision nobody records, so they are consumed and dropped.
bool take_fraction_digits(std::string_view s, std::size_t& at, std::uint32_t& nanos) {
  std::uint32_t value = 0;
  std::size_t n = 0;
  while (at < s.size() && is_ascii_digit(s[at])) {
    if (n < 9) value = value * 10 + static_cast<std::uint32_t>(s[at] - '0');
    ++n;
    ++at;
  }
  if (n == 0) return false;
  // Scales to nanoseconds: ".5" reads one digit, 5, and becomes 500000000; ".1234567891" keeps
  // 123456789.
  for (std::size_t k = n; k < 9; ++k) value *= 10;
  nanos = value;
  return true;
}

// A month name at `at`: the three-letter abbreviation, or (when `long_names`) first the full
// name; letter case is ignored.
bool take_month_name(std::string_view s, std::size_t& at, bool long_names, std::uint8_t& month) {
  const std::string_view rest = s.substr(at);
  // Full names are tried first so "March" is consumed whole; with long_names false only "Mar" is
  // taken and "ch" must match what follows in the format.
  if (long_names) {
    for (unsigned m = 0; m < 12; ++m) {
      const std::string_view name = kMonthNames[m];
      if (rest.size() >= name.size() && equals_ignore_ascii_case(rest.substr(0, name.size()), name)) {
        at += name.size();
        month = static_cast<std::uint8_t>(m + 1);
        return true;
      }
    }
  }
  if (rest.size() < 3) return false;
  for (unsigned m = 0; m < 12; ++m) {
    if (equals_ignore_ascii_case(rest.substr(0, 3), kMonthNames[m].substr(0, 3))) {
      at += 3;
      month = static_cast<std::uint8_t>(m + 1);
      return true;
    }
  }
  return false;
}

// "+hh:mm", "+hhmm", "-..." with an optional colon; offsets of a day or more are refused.
bool take_offset(std::string_view s, std::size_t& at, bool colon_required, std::int32_t& offset) {
  if (at >= s.size() || (s[at] != '+' && s[at] != '-')) return false;
  const bool negative = s[at] == '-';
  std::size_t i = at + 1;
  std::uint32_t hours = 0, minutes = 0;
  if (!take_number(s, i, 2, 2, hours)) return false;
  if (i < s.size() && s[i] == ':') ++i;
  else if (colon_required) return false;
  if (!take_number(s, i, 2, 2, minutes)) return false;
  // Hours above 23 are refused, which keeps every offset under a day; "+05:30" gives 19800 and
  // "-0800" (colon optional) gives -28800.
  if (hours > 23 || minutes > 59) return false;
  const auto total = static_cast<std::int32_t>(hours * 3600 + minutes * 60);
  offset = negative ? -total : total;
  at = i;
  return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Under this rule 2000 is leap and 1900 is not; a negative multiple has remainder 0 in C++, so
// negative years work too.
bool is_leap_year(std::int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned days_in_month(std::int32_t year, unsigned month) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month out of range gives 0 days, so is_valid_date fails: no day is both at least 1 and at
  // most 0.
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

bool is_valid_date(std::int32_t year, unsigned month, unsigned day) {
  return year >= kMinYear && year <= kMaxYear && day >= 1 && day <= days_in_month(year, month);
}

// Days since 1970-01-01 (the well-known era-based algorithm, exact for every year).
std::int64_t days_from_civil(std::int32_t year, unsigned month, unsigned day) {
  // Counts years from March so the leap day ends the year. 1970-01-01 traces to y=1969, era=4,
  // yoe=369, doy=306, doe=135080, and 4*146097+135080=719468, so the result is 0.
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  // Floors the division for negative years so that each era covers exactly 400 years (146097
  // days).
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = month > 2 ? month - 3 : month + 9;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool is_valid_civil(const CivilDateTime& c) {
  return is_valid_date(c.year, c.month, c.day) && c.hour <= 23 && c.minute <= 59 && c.second <= 60 &&
         c.nanosecond < kNanosPerSecond;
}

std::optional<Instant> civil_to_instant(const CivilDateTime& c, std::int32_t offset_seconds) {
  if (!is_valid_civil(c)) return std::nullopt;
  // A leap second is placed at second 59; the fraction is then raised by 1e9, so the Instant
  // orders after every time in that second.
  const bool leap = c.second == 60;
  const std::int64_t wall = days_from_civil(c.year, c.month, c.day) * kSecondsPerDay + c.hour * 3600 +
                            c.minute * 60 + (leap ? 59 : c.second);
  Instant out{wall - offset_seconds, c.nanosecond};
  if (leap) {
    // Offsets are whole minutes, so a leap second stays at the end of a UTC minute.
    if ((out.seconds % 60 + 60) % 60 != 59) return std::nullopt;
    out.nanosecond += kNanosPerSecond;
  }
  return out;
}

CivilDateTime instant_to_civil_utc(Instant instant) {
  // Division truncates toward zero, so negative times are pulled down a day: seconds -1 gives days
  // 0 and secs -1, corrected to day -1 and 86399, which is 1969-12-31 23:59:59.
  std::int64_t days = instant.seconds / kSecondsPerDay;
  std::int64_t secs = instant.seconds % kSecondsPerDay;
  if (secs < 0) {
    secs += kSecondsPerDay;
    --days;
  }
  // Inverse of days_from_civil.
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the next year, since the era's years start in March.
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);

  CivilDateTime c;
  c.year = static_cast<std::int32_t>(y);
  c.month = static_cast<std::uint8_t>(m);
  c.day = static_cast<std::uint8_t>(d);
  c.hour = static_cast<std::uint8_t>(secs / 3600);
  c.minute = static_cast<std::uint8_t>(secs / 60 % 60);
  c.second = static_cast<std::uint8_t>(secs % 60);
  c.nanosecond = instant.nanosecond;
  // A leap-second Instant comes back as second 60 with the extra 1e9 nanoseconds removed.
  if (c.nanosecond >= kNanosPerSecond) {
    c.second = 60;
    c.nanosecond -= kNanosPerSecond;
  }
  return c;
}

std::optional<Instant> add_days_checked(Instant instant, std::int64_t days) {
  const std::int64_t lowest = days_from_civil(kMinYear, 1, 1) * kSecondsPerDay;
  const std::int64_t highest = (days_from_civil(kMaxYear, 12, 31) + 1) * kSecondsPerDay - 1;
  const std::int64_t day_span = (highest - lowest) / kSecondsPerDay + 1;
  // Bounding days by the span before multiplying keeps days * kSecondsPerDay from overflowing; an
  // instant already outside the range is refused too.
  if (days > day_span || days < -day_span) return std::nullopt;
  if (instant.seconds < lowest || instant.seconds > highest) return std::nullopt;
  const std::int64_t seconds = instant.seconds + days * kSecondsPerDay;
  if (seconds < lowest || seconds > highest) return std::nullopt;
  return Instant{seconds, instant.nanosecond};
}

Rfc3339Text format_rfc3339_utc(Instant instant) {
  Rfc3339Text out;
  const CivilDateTime c = instant_to_civil_utc(instant);
  // The text then has size 0.
  if (c.year < 0 || c.year > 9999) return out;
  // The longest text is 19 date-time characters, a 10-character fraction and the 6-character
  // offset, 35 in all, which the buffer holds with a terminator to spare.
  char* p = out.data;
  auto put = [&](std::uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    p += width;
  };
  put(static_cast<std::uint32_t>(c.year), 4);
  *p++ = '-';
  put(c.month, 2);
  *p++ = '-';
  put(c.day, 2);
  *p++ = 'T';
  put(c.hour, 2);
  *p++ = ':';
  put(c.minute, 2);
  *p++ = ':';
  put(c.second, 2);
  if (c.nanosecond != 0) {
    *p++ = '.';
    // 250000000 ns prints ".250", 250000 ns prints ".000250", and 1500 ns needs all nine digits,
    // ".000001500".
    if (c.nanosecond % 1'000'000 == 0) put(c.nanosecond / 1'000'000, 3);
    else if (c.nanosecond % 1'000 == 0) put(c.nanosecond / 1'000, 6);
    else put(c.nanosecond, 9);
  }
  for (char ch : std::string_view("+00:00")) *p++ = ch;
  out.size = static_cast<std::size_t>(p - out.data);
  return out;
}

std::optional<Instant> parse_rfc3339(std::string_view s) {
  CivilDateTime c;
  std::size_t at = 0;
  std::uint32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  auto expect = [&](char ch) {
    if (at >= s.size() || s[at] != ch) return false;
    ++at;
    return true;
  };
  // Fields have fixed widths, so the year is always 0000-9999; month, day and time ranges are
  // checked by civil_to_instant.
  if (!take_number(s, at, 4, 4, year) || !expect('-') || !take_number(s, at, 2, 2, month) || !expect('-') ||
      !take_number(s, at, 2, 2, day))
    return std::nullopt;
  if (at >= s.size() || (s[at] != 'T' && s[at] != 't' && s[at] != ' ')) return std::nullopt;
  ++at;
  if (!take_number(s, at, 2, 2, hour) || !expect(':') || !take_number(s, at, 2, 2, minute) || !expect(':') ||
      !take_number(s, at, 2, 2, second))
    return std::nullopt;
  if (at < s.size() && s[at] == '.') {
    ++at;
    // A "." with no digits after it fails the parse.
    if (!take_fraction_digits(s, at, c.nanosecond)) return std::nullopt;
  }
  std::int32_t offset = 0;
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) ++at;
  else if (!take_offset(s, at, true, offset)) return std::nullopt;
  if (at != s.size()) return std::nullopt;
  c.year = static_cast<std::int32_t>(year);
  c.month = static_cast<std::uint8_t>(month);
  c.day = static_cast<std::uint8_t>(day);
  c.hour = static_cast<std::uint8_t>(hour);
  c.minute = static_cast<std::uint8_t>(minute);
  c.second = static_cast<std::uint8_t>(second);
  return civil_to_instant(c, offset);
}

std::optional<ParsedDateTime> parse_date_time(std::string_view s, std::string_view format) {
  ParsedDateTime out;
  CivilDateTime& c = out.civil;
  std::size_t at = 0;
  std::uint32_t v = 0;
  // One or two digits; a third is left for the next element, so "123" against "%m%d" reads month
  // 12 and day 3.
  auto small = [&](std::uint8_t& field) {
    if (!take_number(s, at, 1, 2, v)) return false;
    field = static_cast<std::uint8_t>(v);
    return true;
  };
  for (std::size_t f = 0; f < format.size(); ++f) {
    const char fc = format[f];
    // A format space needs at least one blank in the text and then consumes the whole run.
    if (fc == ' ') {
      if (at >= s.size() || !is_blank(s[at])) return std::nullopt;
      while (at < s.size() && is_blank(s[at])) ++at;
      continue;
    }
    if (fc != '%') {
      if (at >= s.size() || s[at] != fc) return std::nullopt;
      ++at;
      continue;
    }
    // A "%" at the end of the format fails, as does any directive not listed below.
    if (++f >= format.size()) return std::nullopt;
    bool ok = true;
    switch (format[f]) {
      case 'Y':
        ok = take_number(s, at, 4, 4, v);
        c.year = static_cast<std::int32_t>(v);
        break;
      case 'm': ok = small(c.month); break;
      case 'd': ok = small(c.day); break;
      // Only spaces, not tabs, are skipped before the day.
      case 'e':
        while (at < s.size() && s[at] == ' ') ++at;
        ok = small(c.day);
        break;
      case 'H': ok = small(c.hour); break;
      case 'M': ok = small(c.minute); break;
      case 'S': ok = small(c.second); break;
      case 'b': ok = take_month_name(s, at, false, c.month); break;
      case 'B': ok = take_month_name(s, at, true, c.month); break;
      // When the text has no ".", nothing is read and the nanosecond stays 0.
      case '.':
        if (f + 1 >= format.size() || format[f + 1] != 'f') return std::nullopt;
        ++f;
        if (at < s.size() && s[at] == '.') {
          ++at;
          ok = take_fraction_digits(s, at, c.nanosecond);
        }
        break;
      case 'z': {
        std::int32_t offset = 0;
        ok = take_offset(s, at, false, offset);
        // The optional is filled only when %z appears, so a caller can tell a parse with an offset
        // from one without.
        out.offset_seconds = offset;
        break;
      }
      case '%':
        ok = at < s.size() && s[at] == '%';
        ++at;
        break;
      default: return std::nullopt;
    }
    if (!ok) return std::nullopt;
  }
  // Ranges are checked once, after every field is read; "%H:%M" alone yields 1970-01-01 from
  // CivilDateTime's defaults.
  if (at != s.size() || !is_valid_civil(c)) return std::nullopt;
  return out;
}

LocalResolution local_to_utc(const CivilDateTime& local) {
  // The default result has kind Nonexistent.
  if (!is_valid_civil(local)) return {};
  CivilDateTime wall = local;
  const bool leap = wall.second == 60;
  // The resolver accepts only seconds 0-59 and no fraction, so both are stripped here and restored
  // after a unique answer.
  if (leap) wall.second = 59;
  wall.nanosecond = 0;
  LocalResolution r = detail::resolve_local_wall_time(wall);
  if (r.kind != LocalTimeKind::Unique) return r;
  r.instant.nanosecond = local.nanosecond;
  if (leap) {
    // As in civil_to_instant, a leap second must land on a UTC second 59; otherwise the result is
    // Nonexistent.
    if ((r.instant.seconds % 60 + 60) % 60 != 59) return {};
    r.instant.nanosecond += kNanosPerSecond;
  }
  return r;
}

// Outside years 0000-9999 this returns an empty string.
std::string now_rfc3339_utc() { return format_rfc3339_utc(now_utc()).str(); }

}  // namespace mervane_lib::platform
