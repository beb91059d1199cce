#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mervane_lib::platform {

// A calendar date and wall-clock time with no zone attached. `second` is 60 only for a
// leap second. Fields that a parse format does not mention keep these defaults.
struct CivilDateTime {
  std::int32_t year = 1970;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint32_t nanosecond = 0;

  bool operator==(const CivilDateTime&) const = default;
};

// A point on the UTC time line: whole seconds since 1970-01-01T00:00:00Z plus nanoseconds.
// A leap second is kept as the second before it with `nanosecond` of 1e9 or more, so that it
// is written back as ":60" and still orders between its neighbours.
struct Instant {
  std::int64_t seconds = 0;
  std::uint32_t nanosecond = 0;

  auto operator<=>(const Instant&) const = default;
};

inline constexpr std::int64_t kSecondsPerDay = 86400;

// Calendar arithmetic on the proleptic Gregorian calendar.
bool is_leap_year(std::int32_t year);
unsigned days_in_month(std::int32_t year, unsigned month);
bool is_valid_date(std::int32_t year, unsigned month, unsigned day);
std::int64_t days_from_civil(std::int32_t year, unsigned month, unsigned day);

// Whether every field is within its range (the date exists, hour 0-23, minute 0-59,
// second 0-60, nanosecond below 1e9).
bool is_valid_civil(const CivilDateTime& civil);

// The instant of a wall time read at a fixed offset east of UTC (seconds), or nothing when a
// field is out of range.
std::optional<Instant> civil_to_instant(const CivilDateTime& civil, std::int32_t offset_seconds);

// The UTC wall time of an instant.
CivilDateTime instant_to_civil_utc(Instant instant);

// The instant plus whole days, or nothing when that leaves the range the calendar covers.
std::optional<Instant> add_days_checked(Instant instant, std::int64_t days);

// RFC 3339 text of an instant in UTC: "YYYY-MM-DDTHH:MM:SS", a fraction only when it is not
// zero (3, 6 or 9 digits, the fewest that hold it exactly), then "+00:00". Years outside
// 0000-9999 cannot be written that way and give an empty text.
inline constexpr std::size_t kRfc3339MaxLength = 35;
struct Rfc3339Text {
  char data[kRfc3339MaxLength + 1] = {};
  std::size_t size = 0;

  std::string_view view() const { return {data, size}; }
  std::string str() const { return std::string(view()); }
};
Rfc3339Text format_rfc3339_utc(Instant instant);

// Reads RFC 3339 text: date, "T", "t" or a space, time, optional fraction, then "Z", "z" or a
// "+HH:MM"/"-HH:MM" offset. The whole text must match.
std::optional<Instant> parse_rfc3339(std::string_view text);

// The result of a strftime-style parse: the wall time and, when the format has %z, the offset
// east of UTC in seconds.
struct ParsedDateTime {
  CivilDateTime civil;
  std::optional<std::int32_t> offset_seconds;
};

// Parses `text` against a strftime-style `format`; the whole text must match.
//   %Y four-digit year          %m %d %H %M %S one or two digits
//   %e day, may be space-padded %b English month abbreviation, %B full name (or abbreviation),
//                                  either in any letter case
//   %.f optional "." and digits (nanoseconds; digits past the ninth are ignored)
//   %z offset "+hhmm" or "+hh:mm", less than a day    %% a "%"
// A space in the format matches one or more spaces or tabs; any other byte matches itself.
// Values out of range (month 13, 30 February, hour 24, ...) do not parse.
std::optional<ParsedDateTime> parse_date_time(std::string_view text, std::string_view format);

// How a local wall time maps onto UTC in the current time zone.
enum class LocalTimeKind {
  Unique,       // exactly one instant shows this wall time
  Nonexistent,  // skipped by a clock change (a daylight-saving gap) or out of the zone's range
  Ambiguous,    // shown twice (a daylight-saving overlap)
};
struct LocalResolution {
  LocalTimeKind kind = LocalTimeKind::Nonexistent;
  Instant instant;  // meaningful only for Unique
};

// Converts a local wall time of the system's current time zone to UTC. On POSIX systems the
// zone is the one `TZ` names (read afresh at each call) or else the system's default.
LocalResolution local_to_utc(const CivilDateTime& local);

// The current instant.
Instant now_utc();

// The current local wall time together with the instant it shows.
struct LocalNow {
  CivilDateTime local;
  Instant instant;
};
LocalNow now_local();

// The current instant as RFC 3339 UTC text (see format_rfc3339_utc).
std::string now_rfc3339_utc();

namespace detail {
// The zone lookup behind local_to_utc, for a validated wall time with second 0-59 and no
// fraction; implemented once per platform.
LocalResolution resolve_local_wall_time(const CivilDateTime& wall);
}  // namespace detail

}  // namespace mervane_lib::platform
