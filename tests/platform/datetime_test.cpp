/*
 * Tests the calendar and clock helpers. days_from_civil and instant_to_civil_utc convert between
 * days since 1970-01-01 and civil dates, and format_rfc3339_utc prints an Instant as UTC for years
 * 0 to 9999. parse_rfc3339 and parse_date_time read text back, add_days_checked refuses overflow,
 * and local_to_utc maps a local civil time through the current time zone, reporting gaps and
 * overlaps. The zone tests set the zone with ScopedTimeZone and are skipped where the system does
 * not allow that.
 */
#include "platform/datetime.h"

#include <gtest/gtest.h>

#include "support/scoped_time_zone.h"

namespace mervane_lib::platform {
namespace {

// Turns a parse result into comparable text: the UTC string, or "none" when parsing failed.
std::string rfc(std::optional<Instant> t) { return t ? format_rfc3339_utc(*t).str() : "none"; }

TEST(DateTime, CivilDaysRoundTripOverManyCenturies) {
  // Steps 17 days at a time through about 2800 years, starting before year 0, so that dates under
  // all the leap rules are visited. The 3723 seconds are 1:02:03 into each day.
  for (std::int64_t day = days_from_civil(-400, 1, 1); day <= days_from_civil(2400, 12, 31); day += 17) {
    const CivilDateTime c = instant_to_civil_utc(Instant{day * kSecondsPerDay + 3723, 0});
    ASSERT_TRUE(is_valid_date(c.year, c.month, c.day)) << day;
    EXPECT_EQ(days_from_civil(c.year, c.month, c.day), day);
    EXPECT_EQ(c.hour, 1);
    EXPECT_EQ(c.minute, 2);
    EXPECT_EQ(c.second, 3);
  }
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  // From 1970 to 2000 there are 30 × 365 days plus 7 leap days, 10957 in all; adding 31 days for
  // January and 29 for February 2000 gives 11017.
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
  EXPECT_TRUE(is_valid_date(2024, 2, 29));
  EXPECT_FALSE(is_valid_date(2023, 2, 29));
  // 1900 is divisible by 100 but not by 400, so it has no February 29, while 2000, divisible by
  // 400, does.
  EXPECT_FALSE(is_valid_date(1900, 2, 29));
  EXPECT_TRUE(is_valid_date(2000, 2, 29));
  EXPECT_FALSE(is_valid_date(2024, 13, 1));
  EXPECT_FALSE(is_valid_date(2024, 4, 31));
}

TEST(DateTime, FormatsUtcWithTheShortestExactFraction) {
  const std::int64_t base = days_from_civil(2024, 3, 1) * kSecondsPerDay + 10 * 3600 + 15 * 60 + 30;
  struct Case {
    Instant in;
    std::string out;
  } cases[] = {
      {{base, 0}, "2024-03-01T10:15:30+00:00"},
      {{base, 250'000'000}, "2024-03-01T10:15:30.250+00:00"},
      {{base, 250'100'000}, "2024-03-01T10:15:30.250100+00:00"},
      {{base, 1}, "2024-03-01T10:15:30.000000001+00:00"},
      {{base + 29, 1'000'000'000}, "2024-03-01T10:15:60+00:00"},  // leap second kept as :60
      {{days_from_civil(0, 1, 1) * kSecondsPerDay, 0}, "0000-01-01T00:00:00+00:00"},
      {{days_from_civil(9999, 12, 31) * kSecondsPerDay + 86399, 999'999'999}, "9999-12-31T23:59:59.999999999+00:00"},
      {{days_from_civil(0, 1, 1) * kSecondsPerDay - 1, 0}, ""},
      {{days_from_civil(10000, 1, 1) * kSecondsPerDay, 0}, ""},
  };
  // The fraction is printed in groups of three digits, as few as hold it exactly: .250, .250100,
  // or all nine digits for 1 ns. base + 29 is 10:15:59, and a full second of nanoseconds prints as
  // :60. Outside years 0 to 9999 the result is empty.
  for (const auto& c : cases) EXPECT_EQ(format_rfc3339_utc(c.in).str(), c.out) << c.out;
}

// T, t or a space may separate date and time; Z, z or ±hh:mm give the offset, and the result is
// converted to UTC, so 00:15:30-05:30 is 05:45:30 UTC. Digits past nine are dropped, and a :60
// survives the shift. Offsets of 24 hours, offsets without a colon, a missing offset, an empty
// fraction, trailing text, one-digit months and empty input are rejected.
TEST(DateTime, ParsesRfc3339) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"2024-03-01T10:15:30Z", "2024-03-01T10:15:30+00:00"},
      {"2024-03-01t10:15:30z", "2024-03-01T10:15:30+00:00"},
      {"2024-03-01 10:15:30.250+02:00", "2024-03-01T08:15:30.250+00:00"},
      {"2024-03-01T00:15:30-05:30", "2024-03-01T05:45:30+00:00"},
      {"2024-03-01T10:15:30.1234567891234Z", "2024-03-01T10:15:30.123456789+00:00"},
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60+00:00"},
      {"2017-01-01T00:59:60+01:00", "2016-12-31T23:59:60+00:00"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00+00:00"},
      {"2023-02-29T00:00:00Z", "none"},
      {"2024-13-01T00:00:00Z", "none"},
      {"2024-02-30T00:00:00Z", "none"},
      {"2024-03-01T24:00:00Z", "none"},
      {"2024-03-01T10:60:00Z", "none"},
      {"2024-03-01T10:15:30+24:00", "none"},
      {"2024-03-01T10:15:30+0200", "none"},
      {"2024-03-01T10:15:30", "none"},
      {"2024-03-01T10:15:30.Z", "none"},
      {"2024-03-01T10:15:30Z ", "none"},
      {"2024-3-01T10:15:30Z", "none"},
      {"", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc(parse_rfc3339(c.in)), c.out) << c.in;
}

TEST(DateTime, ParsesStrftimeStyleFormats) {
  struct Case {
    const char* text;
    const char* format;
    bool parses;
    CivilDateTime civil;
    std::optional<std::int32_t> offset;
  } cases[] = {
      {"2024-03-01 10:15:30", "%Y-%m-%d %H:%M:%S", true, {2024, 3, 1, 10, 15, 30, 0}, {}},
      {"2024-03-01 10:15:30.5", "%Y-%m-%d %H:%M:%S%.f", true, {2024, 3, 1, 10, 15, 30, 500'000'000}, {}},
      {"2024-03-01 10:15:30", "%Y-%m-%d %H:%M:%S%.f", true, {2024, 3, 1, 10, 15, 30, 0}, {}},
      {"2024-03-01 10:15:30.", "%Y-%m-%d %H:%M:%S%.f", false, {}, {}},
      {"2024-03-01T10:15:30+0100", "%Y-%m-%dT%H:%M:%S%z", true, {2024, 3, 1, 10, 15, 30, 0}, 3600},
      {"2024-03-01T10:15:30-01:30", "%Y-%m-%dT%H:%M:%S%z", true, {2024, 3, 1, 10, 15, 30, 0}, -5400},
      {"2024-03-01T10:15:30+2400", "%Y-%m-%dT%H:%M:%S%z", false, {}, {}},
      {"2024-03-01T10:15:30+01", "%Y-%m-%dT%H:%M:%S%z", false, {}, {}},
      {"2024-03-01T10:15:30Z", "%Y-%m-%dT%H:%M:%S%z", false, {}, {}},
      {"Mar  5, 2024 10:00:00", "%b %e, %Y %H:%M:%S", true, {2024, 3, 5, 10, 0, 0, 0}, {}},
      {"MAR 5 2024 10:00:00", "%b %d %Y %H:%M:%S", true, {2024, 3, 5, 10, 0, 0, 0}, {}},
      {"September 30, 2024 23:59:59", "%B %d, %Y %H:%M:%S", true, {2024, 9, 30, 23, 59, 59, 0}, {}},
      {"September 31, 2024 23:59:59", "%B %d, %Y %H:%M:%S", false, {}, {}},
      {"Sept 30, 2024 23:59:59", "%B %d, %Y %H:%M:%S", false, {}, {}},
      {"3/4/2024 1:02:03", "%m/%d/%Y %H:%M:%S", true, {2024, 3, 4, 1, 2, 3, 0}, {}},
      {"13/04/2024 10:00:00", "%m/%d/%Y %H:%M:%S", false, {}, {}},
      {"03/04/24 10:00:00", "%m/%d/%Y %H:%M:%S", false, {}, {}},
      {"23:59:60.25", "%H:%M:%S%.f", true, {1970, 1, 1, 23, 59, 60, 250'000'000}, {}},
      {"23:59:61", "%H:%M:%S", false, {}, {}},
      {"10:00:00 x", "%H:%M:%S", false, {}, {}},
      {"100%", "%H%%", false, {}, {}},
      {"10%", "%H%%", true, {1970, 1, 1, 10, 0, 0, 0}, {}},
  };
  // A format without a date yields 1970-01-01. %S accepts 60 but not 61, trailing text fails, and
  // %% matches a literal percent sign after a valid hour.
  for (const auto& c : cases) {
    const auto p = parse_date_time(c.text, c.format);
    ASSERT_EQ(p.has_value(), c.parses) << c.text << " / " << c.format;
    if (!p) continue;
    EXPECT_EQ(p->civil, c.civil) << c.text;
    EXPECT_EQ(p->offset_seconds, c.offset) << c.text;
  }
}

// The result is refused when days × kSecondsPerDay, or its sum with the seconds, leaves int64;
// nanoseconds pass through unchanged.
TEST(DateTime, AddDaysCheckedRefusesOverflow) {
  const Instant t{1'700'000'000, 5};
  EXPECT_EQ(add_days_checked(t, 2), (Instant{1'700'000'000 + 2 * kSecondsPerDay, 5}));
  EXPECT_EQ(add_days_checked(t, -2), (Instant{1'700'000'000 - 2 * kSecondsPerDay, 5}));
  EXPECT_FALSE(add_days_checked(t, INT64_MAX).has_value());
  EXPECT_FALSE(add_days_checked(t, INT64_MIN).has_value());
  EXPECT_FALSE(add_days_checked(Instant{INT64_MAX, 0}, 1).has_value());
}

TEST(DateTime, NowAgreesBetweenUtcAndLocal) {
  const Instant before = now_utc();
  const LocalNow now = now_local();
  EXPECT_GE(now.instant, before);
  EXPECT_TRUE(is_valid_civil(now.local));
  const auto back = local_to_utc(now.local);
  // Inside a daylight-saving overlap the local reading is ambiguous; otherwise it maps back.
  if (back.kind == LocalTimeKind::Unique) {
    EXPECT_EQ(back.instant.seconds, now.instant.seconds);
  }
  // Whatever the fraction, the text ends with the "+00:00" offset, so its last character is '0'.
  EXPECT_EQ(now_rfc3339_utc().substr(19).back(), '0');
}

// The utc text is checked only when the kind is Unique.
struct LocalCase {
  const char* zone;
  CivilDateTime local;
  LocalTimeKind kind;
  const char* utc;
};

// New York skips 02:00–02:59 on 2024-03-10 and repeats 01:00–01:59 on 2024-11-03. At UTC-5, noon
// in January is 17:00 UTC; at UTC-4, noon in July is 16:00. Apia is at UTC+14 after its skipped
// day, so noon on the 31st is 22:00 UTC on the 30th. Kolkata's +5:30 turns 23:59:59.5 into
// 18:29:59.5.
TEST(DateTime, LocalToUtcReportsGapsAndOverlaps) {
  if (!mervane_lib::test_support::ScopedTimeZone::supported()) GTEST_SKIP() << "the zone is fixed by the system here";
  const LocalCase cases[] = {
      {"UTC", {2024, 3, 10, 2, 30, 0, 0}, LocalTimeKind::Unique, "2024-03-10T02:30:00+00:00"},
      {"America/New_York", {2024, 1, 15, 12, 0, 0, 0}, LocalTimeKind::Unique, "2024-01-15T17:00:00+00:00"},
      {"America/New_York", {2024, 7, 15, 12, 0, 0, 0}, LocalTimeKind::Unique, "2024-07-15T16:00:00+00:00"},
      {"America/New_York", {2024, 3, 10, 1, 59, 59, 0}, LocalTimeKind::Unique, "2024-03-10T06:59:59+00:00"},
      {"America/New_York", {2024, 3, 10, 2, 0, 0, 0}, LocalTimeKind::Nonexistent, ""},
      {"America/New_York", {2024, 3, 10, 2, 30, 0, 0}, LocalTimeKind::Nonexistent, ""},
      {"America/New_York", {2024, 3, 10, 3, 0, 0, 0}, LocalTimeKind::Unique, "2024-03-10T07:00:00+00:00"},
      {"America/New_York", {2024, 11, 3, 0, 59, 59, 0}, LocalTimeKind::Unique, "2024-11-03T04:59:59+00:00"},
      {"America/New_York", {2024, 11, 3, 1, 30, 0, 0}, LocalTimeKind::Ambiguous, ""},
      {"America/New_York", {2024, 11, 3, 2, 0, 0, 0}, LocalTimeKind::Unique, "2024-11-03T07:00:00+00:00"},
      {"Europe/Berlin", {2024, 3, 31, 2, 15, 0, 0}, LocalTimeKind::Nonexistent, ""},
      {"Europe/Berlin", {2024, 10, 27, 2, 15, 0, 0}, LocalTimeKind::Ambiguous, ""},
      {"Europe/Berlin", {2024, 10, 27, 3, 0, 0, 0}, LocalTimeKind::Unique, "2024-10-27T02:00:00+00:00"},
      // A half-hour daylight-saving shift, and a zone that skipped a whole calendar day.
      {"Australia/Lord_Howe", {2024, 10, 6, 2, 15, 0, 0}, LocalTimeKind::Nonexistent, ""},
      {"Australia/Lord_Howe", {2024, 4, 7, 1, 45, 0, 0}, LocalTimeKind::Ambiguous, ""},
      {"Pacific/Apia", {2011, 12, 30, 12, 0, 0, 0}, LocalTimeKind::Nonexistent, ""},
      {"Pacific/Apia", {2011, 12, 31, 12, 0, 0, 0}, LocalTimeKind::Unique, "2011-12-30T22:00:00+00:00"},
      // Fractions and leap seconds ride along.
      {"Asia/Kolkata", {2016, 12, 31, 23, 59, 59, 500'000'000}, LocalTimeKind::Unique,
       "2016-12-31T18:29:59.500+00:00"},
      {"Europe/London", {2016, 12, 31, 23, 59, 60, 0}, LocalTimeKind::Unique, "2016-12-31T23:59:60+00:00"},
      {"UTC", {2024, 2, 30, 0, 0, 0, 0}, LocalTimeKind::Nonexistent, ""},
  };
  // Each case sets its own zone before converting.
  for (const auto& c : cases) {
    mervane_lib::test_support::ScopedTimeZone zone(c.zone);
    const LocalResolution r = local_to_utc(c.local);
    EXPECT_EQ(r.kind, c.kind) << c.zone << " " << int(c.local.month) << "-" << int(c.local.day) << " "
                              << int(c.local.hour) << ":" << int(c.local.minute);
    if (r.kind == LocalTimeKind::Unique) {
      EXPECT_EQ(format_rfc3339_utc(r.instant).str(), c.utc) << c.zone;
    }
  }
}

// After three Tokyo conversions (UTC+9, so noon is 03:00 UTC), a Los Angeles conversion in July
// (UTC-7) must give 19:00 UTC. This shows that local_to_utc follows a zone change made inside the
// running process.
TEST(DateTime, LocalToUtcFollowsZoneChangesWithinTheProcess) {
  if (!mervane_lib::test_support::ScopedTimeZone::supported()) GTEST_SKIP() << "the zone is fixed by the system here";
  const CivilDateTime noon{2024, 7, 1, 12, 0, 0, 0};
  // Warm up any remembered offsets in one zone, then switch.
  {
    mervane_lib::test_support::ScopedTimeZone zone("Asia/Tokyo");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(format_rfc3339_utc(local_to_utc(noon).instant).str(), "2024-07-01T03:00:00+00:00");
  }
  {
    mervane_lib::test_support::ScopedTimeZone zone("America/Los_Angeles");
    EXPECT_EQ(format_rfc3339_utc(local_to_utc(noon).instant).str(), "2024-07-01T19:00:00+00:00");
    // A run of nearby times, then the gap right after them, must still be seen as a gap.
    for (std::uint8_t d = 1; d <= 9; ++d) EXPECT_EQ(local_to_utc({2024, 3, d, 2, 30, 0, 0}).kind, LocalTimeKind::Unique);
    EXPECT_EQ(local_to_utc({2024, 3, 10, 2, 30, 0, 0}).kind, LocalTimeKind::Nonexistent);
  }
}

}  // namespace
}  // namespace mervane_lib::platform
