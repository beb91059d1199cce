/*
 * Checks that an Error keeps a chain of messages, printed outermost first and joined by ": ", and
 * that context on a Result or Status wraps only failures.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace mervane_lib {
namespace {

// Fails for zero or negative input, giving one failing Result and one holding a value.
Result<int> parse_positive(int v) {
  if (v <= 0) return Error("must be positive");
  return v;
}

TEST(Error, ChainIsOutermostFirstJoinedByColons) {
  Error e = Error("invalid digit found in string").context("poll_seconds must be a number");
  EXPECT_EQ(e.to_string(), "poll_seconds must be a number: invalid digit found in string");
  EXPECT_EQ(e.outermost(), "poll_seconds must be a number");
  EXPECT_EQ(e.innermost(), "invalid digit found in string");
}

TEST(Result, ContextWrapsOnlyFailures) {
  EXPECT_EQ(*parse_positive(3).context("outer"), 3);
  auto failed = parse_positive(0).context("outer");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().to_string(), "outer: must be positive");
  Status s = Error("inner");
  // Each context call adds a new outermost message, so "b" prints first.
  EXPECT_EQ(std::move(s).context("a").context("b").error().to_string(), "b: a: inner");
  EXPECT_TRUE(ok_status().ok());
}

}  // namespace
}  // namespace mervane_lib
