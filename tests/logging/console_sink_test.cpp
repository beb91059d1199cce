/*
 * These tests check how the console sink writes one event as a line and how logging sends events
 * to sinks by their filters. A line holds the time, the level padded to five columns, the target,
 * a colon, the message and then the fields as name=value. Colour codes and the escaping of
 * terminal control bytes are separate switches. The dispatch test replaces the process-wide sinks,
 * so it restores an empty set before it ends.
 */
#include "logging/console_sink.h"

#include <gtest/gtest.h>

#include "logging/log.h"
#include "support/scoped_time_zone.h"

namespace mervane_lib::logging {
namespace {

TEST(ConsoleSink, LineLayout) {
  // The fields cover a signed and an unsigned integer, a string that needs escaping, a bool and a
  // whole-number double.
  const Field fields[] = {{"failed", 1}, {"total", std::uint64_t{3}}, {"url", "http://a/\"q\"\n"}, {"ok", false},
                          {"rtt", 1.0}};
  const Event e{Level::Warn, "mervane_lib::collectors::latency", "latency probes failed", fields};
  // The third argument turns on colour and the fourth marks output to a terminal. Both off give
  // plain text, with strings quoted and their quote and newline escaped, and 1.0 keeping its ".0".
  EXPECT_EQ(ConsoleSink::format_line(e, "2026-01-02T03:04:05.000006Z", false, false),
            "2026-01-02T03:04:05.000006Z  WARN mervane_lib::collectors::latency: latency probes failed failed=1 "
            "total=3 url=\"http://a/\\\"q\\\"\\n\" ok=false rtt=1.0\n");
  const Event bare{Level::Error, "t", "", {}};
  // With an empty message and no fields, the line ends right after the colon, with no trailing
  // space.
  EXPECT_EQ(ConsoleSink::format_line(bare, "T", false, false), "T ERROR t:\n");
  EXPECT_EQ(ConsoleSink::format_line(bare, "T", true, true),
            "\x1b[2mT\x1b[0m \x1b[31mERROR\x1b[0m \x1b[2mt:\x1b[0m\n");
}

TEST(ConsoleSink, TimeIsUtcToTheMicrosecond) {
  // The zone must not show: the line says "Z".
  const test_support::ScopedTimeZone zone("IST-5:30");
  struct Case {
    const char* what;
    platform::Instant at;
    const char* text;
  } cases[] = {
      {"the epoch", {0, 0}, "1970-01-01T00:00:00.000000Z"},
      {"an afternoon in India, a morning in UTC", {1797494778, 123456789}, "2026-12-17T08:06:18.123456Z"},
      {"nanoseconds below a microsecond", {1797494778, 999}, "2026-12-17T08:06:18.000000Z"},
      {"past the nanosecond clock's range", {9223372800, 1000}, "2262-04-12T00:00:00.000001Z"},
      {"the last microsecond of year 9999", {253402300799, 999999999}, "9999-12-31T23:59:59.999999Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ConsoleSink::format_time(c.at), c.text);
  }
}

TEST(ConsoleSink, TerminalGetsOutsideTextNeutralised) {
  const Field fields[] = {{"channel", "Sys\x1b]0;owned\x07tem"}, {"code", 5}};
  const Event e{Level::Warn, "t\x1b[2J", "reader failed: \x1b[31mred\xC2\x9B", fields};
  EXPECT_EQ(ConsoleSink::format_line(e, "T", false, true),
            "T  WARN t\xEF\xBF\xBD[2J: reader failed: \xEF\xBF\xBD[31mred\xEF\xBF\xBD "
            "channel=\"Sys\\u{1b}]0;owned\\u{7}tem\" code=5\n");
  // Redirected, the bytes stay as they are; the colours of the line itself stay on a terminal.
  EXPECT_EQ(ConsoleSink::format_line(e, "T", false, false),
            "T  WARN t\x1b[2J: reader failed: \x1b[31mred\xC2\x9B channel=\"Sys\\u{1b}]0;owned\\u{7}tem\" code=5\n");
  // Even with terminal escaping, the sink's own colour codes are emitted as raw ESC bytes.
  EXPECT_EQ(ConsoleSink::format_line(e, "T", true, true).substr(0, 6), "\x1b[2mT\x1b");
}

TEST(ConsoleSink, FloatText) {
  // The text is the shortest that reads back the same double; whole values keep ".0", and the sign
  // of negative zero is kept.
  EXPECT_EQ(float_debug_text(0.1), "0.1");
  EXPECT_EQ(float_debug_text(3.0), "3.0");
  EXPECT_EQ(float_debug_text(-0.0), "-0.0");
  EXPECT_EQ(float_debug_text(1e300), "1e+300");
  EXPECT_EQ(float_debug_text(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(float_debug_text(-std::numeric_limits<double>::infinity()), "-inf");
}

// Records what reaches it, copying the views that live only for the call.
class CaptureSink : public Sink {
public:
  // The vector belongs to the test and must outlive the sink.
  explicit CaptureSink(std::vector<std::string>* lines) : lines_(lines) {}
  void on_event(const Event& e) override { lines_->push_back(ConsoleSink::format_line(e, "T", false, false)); }

private:
  // Not owned.
  std::vector<std::string>* lines_;
};

TEST(Dispatch, EachSinkGetsWhatItsFilterAdmits) {
  std::vector<std::string> console, activity;
  std::vector<std::pair<Filter, std::unique_ptr<Sink>>> sinks;
  sinks.emplace_back(Filter::parse("warn"), std::make_unique<CaptureSink>(&console));
  sinks.emplace_back(Filter::parse("warn,mervane_lib=debug"), std::make_unique<CaptureSink>(&activity));
  // Each pair is a filter and the sink it gates. One event can reach both sinks, one or neither.
  replace_sinks_for_testing(std::move(sinks));

  debug("mervane_lib::store", "opened", {{"path", "p"}});
  debug("elsewhere", "dropped everywhere");
  trace("mervane_lib::store", "too verbose");
  warn("elsewhere", "both");
  // The "{}" placeholders are filled in order, and the result is checked only by the sink whose
  // filter admits debug for mervane_lib.
  log_format(Level::Debug, "mervane_lib::collectors::filelog", "skip dir {}: {}", "/x", "denied");
  // The most verbose level either filter admits is Debug, so Trace is disabled for every target.
  EXPECT_FALSE(log_enabled(Level::Trace, "mervane_lib"));
  EXPECT_TRUE(log_enabled(Level::Debug, "mervane_lib::agent"));

  EXPECT_EQ(console, std::vector<std::string>{"T  WARN elsewhere: both\n"});
  EXPECT_EQ(activity, (std::vector<std::string>{"T DEBUG mervane_lib::store: opened path=\"p\"\n",
                                                "T  WARN elsewhere: both\n",
                                                "T DEBUG mervane_lib::collectors::filelog: skip dir /x: denied\n"}));
  // With no sinks, even Error is disabled, which also resets the shared state for later tests.
  replace_sinks_for_testing({});
  EXPECT_FALSE(log_enabled(Level::Error, "x"));
}

}  // namespace
}  // namespace mervane_lib::logging
