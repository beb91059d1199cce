#include "platform/datetime.h"

#include <time.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace mervane_lib::platform {

namespace {

// localtime_r reads TZ only once per process; tzset() rereads it, but when TZ is unset it also
// stats the zone file on every call. So tzset() runs only when TZ has changed since the last
// look, which keeps "TZ is read afresh" true without a system call per conversion.
std::mutex g_zone_mutex;
bool g_zone_known = false;
bool g_tz_present = false;
std::string g_tz_value;

// A span of instants known to share one UTC offset, learned from earlier conversions: log lines
// come in runs of nearby times, and this spares most of them the zone lookups.
struct OffsetSpan {
  bool valid = false;
  std::int64_t from = 0;  // inclusive
  std::int64_t to = 0;    // inclusive
  long offset = 0;
};
OffsetSpan g_span;

void refresh_zone_locked() {
  const char* tz = std::getenv("TZ");
  const bool present = tz != nullptr;
  if (g_zone_known && present == g_tz_present && (!present || g_tz_value == tz)) return;
  ::tzset();
  g_zone_known = true;
  g_tz_present = present;
  g_tz_value = present ? tz : "";
  g_span.valid = false;
}

bool offset_at(std::int64_t utc, long& offset) {
  const time_t t = static_cast<time_t>(utc);
  struct tm tm {};
  if (!::localtime_r(&t, &tm)) return false;
  offset = tm.tm_gmtoff;
  return true;
}

bool shows_wall_time(std::int64_t utc, const CivilDateTime& wall) {
  const time_t t = static_cast<time_t>(utc);
  struct tm tm {};
  if (!::localtime_r(&t, &tm)) return false;
  return tm.tm_year + 1900 == wall.year && tm.tm_mon + 1 == wall.month && tm.tm_mday == wall.day &&
         tm.tm_hour == wall.hour && tm.tm_min == wall.minute && tm.tm_sec == wall.second;
}

}  // namespace

Instant now_utc() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return Instant{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

LocalNow now_local() {
  const Instant now = now_utc();
  long offset = 0;
  {
    std::lock_guard<std::mutex> lock(g_zone_mutex);
    refresh_zone_locked();
    if (!offset_at(now.seconds, offset)) offset = 0;
  }
  return LocalNow{instant_to_civil_utc(Instant{now.seconds + offset, now.nanosecond}), now};
}

namespace detail {

// The wall time read as if it were UTC, minus each offset in force within a day either side,
// gives the candidate instants; a candidate counts when the zone really shows the wall time
// then. No candidate: a gap. Two: an overlap. Zones change offset at most once in a day, and
// probing the middle as well covers the odd zone that changed twice within two days.
LocalResolution resolve_local_wall_time(const CivilDateTime& wall) {
  const std::int64_t naive = days_from_civil(wall.year, wall.month, wall.day) * kSecondsPerDay + wall.hour * 3600 +
                             wall.minute * 60 + wall.second;
  std::lock_guard<std::mutex> lock(g_zone_mutex);
  refresh_zone_locked();

  if (g_span.valid) {
    const std::int64_t utc = naive - g_span.offset;
    // The wall time lies well inside a span of one offset: no change can touch it.
    if (utc - 2 * kSecondsPerDay >= g_span.from && utc + 2 * kSecondsPerDay <= g_span.to)
      return {LocalTimeKind::Unique, Instant{utc, 0}};
  }

  long probes[3];
  const std::int64_t at[3] = {naive - kSecondsPerDay, naive, naive + kSecondsPerDay};
  for (int i = 0; i < 3; ++i)
    if (!offset_at(at[i], probes[i])) return {};

  if (probes[0] == probes[1] && probes[1] == probes[2]) {
    // Widen the learned span when it touches this one, else start afresh.
    const std::int64_t from = at[0], to = at[2];
    if (g_span.valid && g_span.offset == probes[0] && from <= g_span.to + 1 && to >= g_span.from - 1) {
      g_span.from = std::min(g_span.from, from);
      g_span.to = std::max(g_span.to, to);
    } else {
      g_span = OffsetSpan{true, from, to, probes[0]};
    }
  }

  std::int64_t found[3];
  int count = 0;
  for (long offset : probes) {
    const std::int64_t utc = naive - offset;
    bool seen = false;
    for (int k = 0; k < count; ++k) seen = seen || found[k] == utc;
    if (!seen && shows_wall_time(utc, wall)) found[count++] = utc;
  }
  if (count == 0) return {LocalTimeKind::Nonexistent, {}};
  if (count > 1) return {LocalTimeKind::Ambiguous, {}};
  return {LocalTimeKind::Unique, Instant{found[0], 0}};
}

}  // namespace detail

}  // namespace mervane_lib::platform
