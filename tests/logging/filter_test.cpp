/*
 * These tests check how a comma-separated list of directives becomes a filter that admits or drops
 * a level for a target. A directive is either a bare level that sets the default, or a target with
 * an optional "=level". The expected results show the longest matching target winning, parts that
 * do not parse being skipped, and max_level giving the most verbose level any directive allows.
 */
#include "logging/filter.h"

#include <gtest/gtest.h>

namespace mervane_lib::logging {
namespace {

TEST(Filter, DirectivesByTargetAndLevel) {
  struct Case {
    const char* directives;
    Level level;
    const char* target;
    bool enabled;
  } cases[] = {
      {"warn,mervane_lib=debug", Level::Debug, "mervane_lib::store", true},
      {"warn,mervane_lib=debug", Level::Trace, "mervane_lib::store", false},
      {"warn,mervane_lib=debug", Level::Debug, "hyper::client", false},
      {"warn,mervane_lib=debug", Level::Warn, "hyper::client", true},
      {"warn,mervane_lib=debug", Level::Info, "other", false},
      {"warn,mervane_lib=debug", Level::Error, "mervane_lib", true},
      // The longest matching target wins, whatever the order of the directives.
      {"mervane_lib::store=error,mervane_lib=trace", Level::Warn, "mervane_lib::store", false},
      {"mervane_lib=trace,mervane_lib::store=error", Level::Warn, "mervane_lib::store", false},
      {"mervane_lib=trace,mervane_lib::store=error", Level::Warn, "mervane_lib::rules", true},
      {"info", Level::Info, "anything", true},
      {"info", Level::Debug, "anything", false},
      {"DEBUG", Level::Debug, "x", true},
      {"off", Level::Error, "x", false},
      {"info,mervane_lib=off", Level::Error, "mervane_lib::store", false},
      // A bare target admits all its levels; the default stays at errors only.
      {"mervane_lib", Level::Trace, "mervane_lib::gemini", true},
      {"mervane_lib", Level::Warn, "other", false},
      {"mervane_lib", Level::Error, "other", true},
      // What does not parse is ignored; the rest holds.
      {"warn,=debug,mervane_lib=loud,,  mervane_lib::store = debug ", Level::Debug, "mervane_lib::store", true},
      {"warn,=debug,mervane_lib=loud", Level::Debug, "mervane_lib::rules", false},
      // A later directive for the same target replaces an earlier one.
      {"x=debug,x=error", Level::Warn, "x", false},
  };
  for (const auto& c : cases) {
    // Each case parses its own filter, so no state carries over between cases.
    EXPECT_EQ(Filter::parse(c.directives).enabled(c.level, c.target), c.enabled)
        << c.directives << " / " << level_name(c.level) << " " << c.target;
  }
}

// An empty or wholly unparsable list is invalid and leaves the default at Error.
TEST(Filter, ValidityAndMaxLevel) {
  struct Case {
    const char* directives;
    bool valid;
    Level max;
  } cases[] = {
      {"", false, Level::Error},
      {"bogus=loud", false, Level::Error},
      {"warn", true, Level::Warn},
      {"warn,mervane_lib=debug", true, Level::Debug},
      {"off", true, Level::Off},
      {"a=trace,off", true, Level::Trace},
  };
  for (const auto& c : cases) {
    // The flag starts opposite to the expected value, so the check passes only if parse writes it.
    bool valid = !c.valid;
    Filter f = Filter::parse(c.directives, &valid);
    EXPECT_EQ(valid, c.valid) << c.directives;
    EXPECT_EQ(f.max_level(), c.max) << c.directives;
  }
}

}  // namespace
}  // namespace mervane_lib::logging
