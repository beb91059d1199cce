#include "platform/datetime.h"

#include <windows.h>

namespace mervane_lib::platform {

namespace {

// FILETIME counts 100 ns ticks since 1601-01-01.
constexpr std::int64_t kUnixEpochTicks = 116444736000000000LL;
constexpr std::int64_t kTicksPerSecond = 10'000'000;

Instant instant_from_filetime(const FILETIME& ft) {
  const std::int64_t ticks = (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  const std::int64_t since_epoch = ticks - kUnixEpochTicks;
  std::int64_t seconds = since_epoch / kTicksPerSecond;
  std::int64_t rest = since_epoch % kTicksPerSecond;
  if (rest < 0) {
    rest += kTicksPerSecond;
    --seconds;
  }
  return Instant{seconds, static_cast<std::uint32_t>(rest * 100)};
}

// SYSTEMTIME covers 1601 to 30827; outside that nothing can be asked of the zone.
bool to_systemtime(const CivilDateTime& c, SYSTEMTIME& st) {
  if (c.year < 1601 || c.year > 30827) return false;
  st = SYSTEMTIME{};
  st.wYear = static_cast<WORD>(c.year);
  st.wMonth = c.month;
  st.wDay = c.day;
  st.wHour = c.hour;
  st.wMinute = c.minute;
  st.wSecond = c.second;
  st.wMilliseconds = 0;
  // Day of the week: 1970-01-01 was a Thursday (4).
  const std::int64_t days = days_from_civil(c.year, c.month, c.day);
  st.wDayOfWeek = static_cast<WORD>(((days % 7) + 7 + 4) % 7);
  return true;
}

bool same_wall_time(const SYSTEMTIME& st, const CivilDateTime& c) {
  return st.wYear == c.year && st.wMonth == c.month && st.wDay == c.day && st.wHour == c.hour &&
         st.wMinute == c.minute && st.wSecond == c.second;
}

// The local wall time that the zone shows at a UTC instant.
bool local_wall_at(const TIME_ZONE_INFORMATION* tzi, std::int64_t utc, SYSTEMTIME& local) {
  SYSTEMTIME st;
  if (!to_systemtime(instant_to_civil_utc(Instant{utc, 0}), st)) return false;
  return SystemTimeToTzSpecificLocalTime(tzi, &st, &local) != 0;
}

}  // namespace

Instant now_utc() {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  return instant_from_filetime(ft);
}

LocalNow now_local() {
  const Instant now = now_utc();
  SYSTEMTIME local{};
  if (local_wall_at(nullptr, now.seconds, local)) {
    CivilDateTime c;
    c.year = local.wYear;
    c.month = static_cast<std::uint8_t>(local.wMonth);
    c.day = static_cast<std::uint8_t>(local.wDay);
    c.hour = static_cast<std::uint8_t>(local.wHour);
    c.minute = static_cast<std::uint8_t>(local.wMinute);
    c.second = static_cast<std::uint8_t>(local.wSecond);
    c.nanosecond = now.nanosecond;
    return LocalNow{c, now};
  }
  return LocalNow{instant_to_civil_utc(now), now};
}

namespace detail {

// The zone of the wall time's year gives its standard and daylight biases (UTC = local + bias).
// Each bias gives a candidate instant; a candidate counts when the zone shows the wall time
// then. No candidate: a gap; both: an overlap. The round trip uses only the conversion from
// UTC, which every Windows (and wine) implements for a given zone and year.
LocalResolution resolve_local_wall_time(const CivilDateTime& wall) {
  SYSTEMTIME probe;
  if (!to_systemtime(wall, probe)) return {};
  TIME_ZONE_INFORMATION tzi{};
  if (!GetTimeZoneInformationForYear(static_cast<USHORT>(wall.year), nullptr, &tzi)) {
    if (GetTimeZoneInformation(&tzi) == TIME_ZONE_ID_INVALID) return {};
  }
  const std::int64_t naive = days_from_civil(wall.year, wall.month, wall.day) * kSecondsPerDay + wall.hour * 3600 +
                             wall.minute * 60 + wall.second;

  long biases[2] = {tzi.Bias + tzi.StandardBias, tzi.Bias + tzi.DaylightBias};
  const int bias_count = (tzi.DaylightDate.wMonth == 0 || biases[0] == biases[1]) ? 1 : 2;

  std::int64_t found[2];
  int count = 0;
  for (int i = 0; i < bias_count; ++i) {
    const std::int64_t utc = naive + static_cast<std::int64_t>(biases[i]) * 60;
    SYSTEMTIME back;
    if (local_wall_at(&tzi, utc, back) && same_wall_time(back, wall)) found[count++] = utc;
  }
  if (count == 0) return {LocalTimeKind::Nonexistent, {}};
  if (count > 1) return {LocalTimeKind::Ambiguous, {}};
  return {LocalTimeKind::Unique, Instant{found[0], 0}};
}

}  // namespace detail

}  // namespace mervane_lib::platform
