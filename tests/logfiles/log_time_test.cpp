#include "logfiles/log_time.h"

#include <gtest/gtest.h>

#include "support/scoped_time_zone.h"

namespace mervane_lib::logfiles {
namespace {

using platform::CivilDateTime;
using platform::LocalNow;

std::string text(std::optional<platform::Instant> t) { return t ? platform::format_rfc3339_utc(*t).str() : "none"; }

// "Now" as a local wall time of the zone in force.
LocalNow local_now(CivilDateTime local) {
  const auto r = platform::local_to_utc(local);
  EXPECT_EQ(r.kind, platform::LocalTimeKind::Unique);
  return LocalNow{local, r.instant};
}

struct LineCase {
  std::string line;
  std::string utc;
};

// Stamps with an offset, and lines with no usable stamp, whatever the zone.
TEST(LogTime, FindsStampsWithOffsetsAndRefusesImpossibleOnes) {
  const LocalNow now = platform::now_local();
  const LineCase cases[] = {
      {"2024-03-01T10:15:30Z boot failed", "2024-03-01T10:15:30+00:00"},
      {"2024-03-01T10:15:30.250+02:00 x", "2024-03-01T08:15:30.250+00:00"},
      {"2024-03-01T10:15:30.123456+0530 x", "2024-03-01T04:45:30.123456+00:00"},
      {"2024-03-01 10:15:30-0100 x", "2024-03-01T11:15:30+00:00"},
      {"2024-03-01T10:15:30.000000001Z", "2024-03-01T10:15:30.000000001+00:00"},
      {"  \t2024-03-01T10:15:30Z after white space", "2024-03-01T10:15:30+00:00"},
      {"\xE3\x80\x80" "2024-03-01T10:15:30Z after an ideographic space", "2024-03-01T10:15:30+00:00"},
      {"[2024-03-01T10:15:30Z] [error] x", "2024-03-01T10:15:30+00:00"},
      {"INFO  worker-3 2024-03-01T10:15:30Z failed", "2024-03-01T10:15:30+00:00"},
      {"<13>1 2024-03-01T10:15:30.003Z host app - - x", "2024-03-01T10:15:30.003+00:00"},
      // "Dec" inside "Decoder" is the first hit of the tail search, and nothing parses from it.
      {"ERROR Decoder: Jan 5 10:00:00 host x", "none"},
      {"Jan 5 2024 ok", "none"},
      {"Feb 30 2024 10:00:00 x", "none"},
      {"Jun 31 08:00:00 host x", "none"},
      {"jun 5 08:00:00 host x", "none"},
      {"Jun 5 8 host x", "none"},
      {"13/13/2024 10:00:00", "none"},
      {"2024-10-27T02:30:00+01:00 x", "2024-10-27T01:30:00+00:00"},
      // Out of range: month 13, 30 February, hour 24, offsets of a day or more, years that
      // RFC 3339 cannot write; a leap second is kept.
      {"2024-13-01T00:00:00Z", "none"},
      {"2024-02-30 10:00:00", "none"},
      {"2024-03-01T24:00:00Z", "none"},
      {"2024-03-01T10:15:30+25:00", "none"},
      {"2024-03-01T10:15:30+24:00", "none"},
      {"0000-01-01T00:00:00Z year zero", "0000-01-01T00:00:00+00:00"},
      {"0000-01-01T00:30:00+01:00 before year zero", "none"},
      {"9999-12-31T23:30:00-01:00 after 9999", "none"},
      {"2016-12-31T23:59:60Z leap second", "2016-12-31T23:59:60+00:00"},
      {"2017-01-01T01:59:60+02:00 leap second", "2016-12-31T23:59:60+00:00"},
      // Nothing to find.
      {"10:00:00 error", "none"},
      {"", "none"},
      {" \t \r\n", "none"},
      {"error: disk full", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(find_log_time_at(c.line, now)), c.utc) << c.line;
}

// Europe/Berlin: UTC+1 in winter, UTC+2 in summer; in 2024 the clocks skip 02:00-03:00 on
// 31 March and repeat 02:00-03:00 on 27 October.
TEST(LogTime, FindsTheStampsOfRealLogLines) {
  if (!mervane_lib::test_support::ScopedTimeZone::supported()) GTEST_SKIP() << "the zone is fixed by the system here";
  mervane_lib::test_support::ScopedTimeZone zone("Europe/Berlin");
  const LocalNow now = local_now({2024, 6, 15, 12, 0, 0, 0});
  const LineCase cases[] = {
      // ISO 8601 without an offset: local time.
      {"2024-03-01 10:15:30,123 ERROR x", "2024-03-01T09:15:30+00:00"},
      {"2024-07-01T10:15:30.5 ERROR x", "2024-07-01T08:15:30.500+00:00"},
      {"2024-03-01T10:15:30,5Z comma fraction", "2024-03-01T09:15:30+00:00"},
      {"[2024-03-01 10:15:30] ERROR", "2024-03-01T09:15:30+00:00"},
      // Windows CBS and setup logs.
      {"2024-03-01 10:15:30, Info                  CBS    Exec: Processing started.", "2024-03-01T09:15:30+00:00"},
      {"2024-07-01 10:15:30, Error                 SP     CSetupPlatform::ResurrectNewSystem: failed", "2024-07-01T08:15:30+00:00"},
      // Month names first.
      {"Jan 5 2024 10:00:00 x", "2024-01-05T09:00:00+00:00"},
      {"Jan  5, 2024 10:00:00 x", "2024-01-05T09:00:00+00:00"},
      {"March 5, 2024 10:00:00.5 error", "2024-03-05T09:00:00.500+00:00"},
      {"September 30, 2024 23:59:59 x", "2024-09-30T21:59:59+00:00"},
      // Syslog (the year comes from "now", 15 June 2024).
      {"Mar  5 23:59:59 host sshd: error", "2024-03-05T22:59:59+00:00"},
      {"Jun 17 12:00:00 host x", "2024-06-17T10:00:00+00:00"},
      {"Jun 18 12:00:00 host x", "2023-06-18T10:00:00+00:00"},
      {"Jun 5, 08:00:00.25 host x", "2024-06-05T06:00:00.250+00:00"},
      // US and other slash dates.
      {"03/04/2024 10:00:00 error", "2024-03-04T09:00:00+00:00"},
      {"2024/03/04 10:00:00", "2024-03-04T09:00:00+00:00"},
      {"13/04/2024 10:00:00", "2024-04-13T08:00:00+00:00"},
      {"03/04/2024 10:00:00.75 x", "2024-03-04T09:00:00.750+00:00"},
      {"  03/04/2024 10:00:00   ", "2024-03-04T09:00:00+00:00"},
      // Daylight-saving gap and overlap: no result from local times, offsets still work.
      {"2024-03-31 02:30:00 x", "none"},
      {"2024-03-31 03:30:00 x", "2024-03-31T01:30:00+00:00"},
      {"2024-10-27 02:30:00 x", "none"},
      {"Mar 31 2024 02:30:00 x", "none"},
      {"10/27/2024 02:30:00 x", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(find_log_time_at(c.line, now)), c.utc) << c.line;
}

TEST(LogTime, SyslogYearIsTheCurrentOneUnlessMoreThanTwoDaysAhead) {
  if (!mervane_lib::test_support::ScopedTimeZone::supported()) GTEST_SKIP() << "the zone is fixed by the system here";
  mervane_lib::test_support::ScopedTimeZone zone("Europe/Berlin");
  struct Case {
    CivilDateTime now;
    const char* line;
    const char* utc;
  } cases[] = {
      {{2024, 3, 1, 12, 0, 0, 0}, "Mar 5 23:59:59 host sshd: error", "2023-03-05T22:59:59+00:00"},
      {{2024, 3, 4, 12, 0, 0, 0}, "Mar 5 23:59:59 host sshd: error", "2024-03-05T22:59:59+00:00"},
      // Exactly two days ahead is still this year; a second more is not.
      {{2024, 3, 3, 23, 59, 59, 0}, "Mar 5 23:59:59 x", "2024-03-05T22:59:59+00:00"},
      {{2024, 3, 3, 23, 59, 58, 0}, "Mar 5 23:59:59 x", "2023-03-05T22:59:59+00:00"},
      {{2024, 1, 2, 8, 0, 0, 0}, "Dec 31 23:00:00 x", "2023-12-31T22:00:00+00:00"},
      // 29 February: only in a leap year, and the year before a leap year has none.
      {{2024, 3, 1, 8, 0, 0, 0}, "Feb 29 10:00:00 x", "2024-02-29T09:00:00+00:00"},
      {{2025, 3, 1, 8, 0, 0, 0}, "Feb 29 10:00:00 x", "none"},
      {{2024, 1, 10, 8, 0, 0, 0}, "Feb 29 10:00:00 x", "none"},
      // The year's local time falls into the gap: no result, and no retry with another year.
      {{2024, 4, 1, 8, 0, 0, 0}, "Mar 31 02:30:00 x", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(find_log_time_at(c.line, local_now(c.now))), c.utc) << c.line;
}

TEST(LogTime, ByteWindowsNeverSplitCharacters) {
  if (!mervane_lib::test_support::ScopedTimeZone::supported()) GTEST_SKIP() << "the zone is fixed by the system here";
  mervane_lib::test_support::ScopedTimeZone zone("UTC");
  const LocalNow now = local_now({2024, 6, 15, 12, 0, 0, 0});
  const std::string e_acute = "\xC3\xA9";
  const std::string stamp = " 2024-03-01T10:15:30Z";
  const LineCase cases[] = {
      // The tail search looks at 80 bytes, or at everything when byte 80 is inside a character.
      {std::string(80, 'x') + stamp, "none"},
      {std::string(79, 'x') + e_acute + stamp, "2024-03-01T10:15:30+00:00"},
      {std::string(78, 'x') + e_acute + stamp, "none"},
      {std::string(60, 'x') + stamp + std::string(1 << 20, 'y'), "2024-03-01T10:15:30+00:00"},
      {std::string(70, 'x') + stamp, "none"},  // fewer than 10 bytes of the window left at "2"
      // The ISO prefix of 19 bytes must end on a character boundary.
      {"2024-03-01 10:15:3" + e_acute, "none"},
      // The month-first head is 48 bytes, or everything when byte 48 is inside a character.
      {"January 5, 2024 10:00:00" + std::string(23, ' ') + e_acute, "2024-01-05T10:00:00+00:00"},
      {"January    " + std::string(36, ' ') + "5, 2024 10:00:00", "none"},
      {"January    " + std::string(35, ' ') + e_acute + "5, 2024 10:00:00", "none"},
      // The slash head is 32 bytes.
      {"03/04/2024 10:00:00" + std::string(12, ' ') + e_acute + "x", "2024-03-04T10:00:00+00:00"},
      {"03/04/2024    " + std::string(18, ' ') + "10:00:00", "none"},
      // A month abbreviation must end on a character boundary (bytes that are not UTF-8).
      {"x Jan\x80 5 2024 10:00:00", "none"},
      {"x Jan 5 2024 10:00:00", "2024-01-05T10:00:00+00:00"},
      {"\xFF\xFE garbage 2024-03-01T10:15:30Z", "2024-03-01T10:15:30+00:00"},
      {std::string("2024-03-01T10:15:30Z\0x", 22), "2024-03-01T10:15:30+00:00"},
      {std::string(1 << 20, '\xE2'), "none"},
      {std::string(1 << 20, '7'), "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(find_log_time_at(c.line, now)), c.utc) << c.line.substr(0, 100);
}

TEST(LogTime, ParseLogTimeGivesRfc3339TextWithTheSystemClock) {
  EXPECT_EQ(parse_log_time("2024-03-01T10:15:30.250+02:00 x"), "2024-03-01T08:15:30.250+00:00");
  EXPECT_EQ(parse_log_time("nothing here"), std::nullopt);
  // A syslog stamp takes its year from the real clock: this year or the one before.
  const auto t = parse_log_time("Jan  1 12:00:00 host x");
  ASSERT_TRUE(t.has_value());
  const int year = std::stoi(t->substr(0, 4));
  const int now_year = platform::now_local().local.year;
  EXPECT_TRUE(year == now_year || year == now_year - 1) << *t;
}

}  // namespace
}  // namespace mervane_lib::logfiles
