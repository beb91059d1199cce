/*
 * Table-checks parse_u64, parse_u32 and parse_i64. They accept strict decimal text with at most
 * one leading sign, and reject whitespace, base prefixes and fractions. Empty text, a bad digit
 * and out-of-range values each get their own message.
 */
#include "base/integer_parse.h"

#include <gtest/gtest.h>

namespace mervane_lib {
namespace {

// value is empty when the parse must fail with reason; reason is null for every case that
// succeeds.
template <typename Int>
struct IntCase {
  const char* text;
  std::optional<Int> value;
  const char* reason;
};

// Each text parses to its value, or fails with exactly its reason.
template <typename Int, typename Parse, std::size_t N>
void check_table(Parse parse, const IntCase<Int> (&cases)[N]) {
  // A wrong success or failure ends the whole table at that case, because the ASSERT returns from
  // this function.
  for (const auto& c : cases) {
    auto r = parse(c.text);
    if (c.value) {
      ASSERT_TRUE(r.ok()) << c.text;
      EXPECT_EQ(*r, *c.value) << c.text;
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error().to_string(), c.reason) << c.text;
    }
  }
}

TEST(IntegerParse, UnsignedTable) {
  // Overflow is caught while digits are read, so a too-long number followed by a bad character
  // still reports "too large". For unsigned parsing a minus sign is a bad digit.
  const IntCase<std::uint64_t> cases[] = {
      {"0", 0, nullptr},
      {"+10", 10, nullptr},
      {"007", 7, nullptr},
      {"18446744073709551615", 18446744073709551615ull, nullptr},
      {"18446744073709551616", std::nullopt, "number too large to fit in target type"},
      {"99999999999999999999x", std::nullopt, "number too large to fit in target type"},
      {"", std::nullopt, "cannot parse integer from empty string"},
      {"+", std::nullopt, "invalid digit found in string"},
      {"-1", std::nullopt, "invalid digit found in string"},
      {"1.5", std::nullopt, "invalid digit found in string"},
      {" 1", std::nullopt, "invalid digit found in string"},
      {"1 ", std::nullopt, "invalid digit found in string"},
      {"0x10", std::nullopt, "invalid digit found in string"},
      {"++1", std::nullopt, "invalid digit found in string"},
  };
  check_table(parse_u64, cases);
}

TEST(IntegerParse, Unsigned32Range) {
  // The 32-bit parser stops at 4294967295 and accepts a leading plus.
  EXPECT_EQ(*parse_u32("4294967295"), 4294967295u);
  EXPECT_EQ(parse_u32("4294967296").error().to_string(), "number too large to fit in target type");
  EXPECT_EQ(*parse_u32("+7036"), 7036u);
}

TEST(IntegerParse, SignedTable) {
  // Signed parsing reports values below INT64_MIN as "too small" and reads "-0" as 0.
  const IntCase<std::int64_t> cases[] = {
      {"24", 24, nullptr},
      {"-5", -5, nullptr},
      {"+0", 0, nullptr},
      {"-0", 0, nullptr},
      {"9223372036854775807", INT64_MAX, nullptr},
      {"-9223372036854775808", INT64_MIN, nullptr},
      {"9223372036854775808", std::nullopt, "number too large to fit in target type"},
      {"-9223372036854775809", std::nullopt, "number too small to fit in target type"},
      {"-", std::nullopt, "invalid digit found in string"},
      {"", std::nullopt, "cannot parse integer from empty string"},
      {"--5", std::nullopt, "invalid digit found in string"},
  };
  check_table(parse_i64, cases);
}

}  // namespace
}  // namespace mervane_lib
