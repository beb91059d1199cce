/*
 * Parses decimal integers with no whitespace or locale handling. Each entry point strips an
 * optional sign, then magnitude accumulates the digits against a ceiling set by the target type.
 * The type decides only that ceiling and which overflow reason is reported; magnitude returns the
 * first problem it meets.
 */
#include "base/integer_parse.h"

#include <limits>

namespace mervane_lib {

namespace {

constexpr const char* kEmpty = "cannot parse integer from empty string";
constexpr const char* kInvalidDigit = "invalid digit found in string";
constexpr const char* kTooLarge = "number too large to fit in target type";
constexpr const char* kTooSmall = "number too small to fit in target type";

// Accumulates the digits into a magnitude no larger than `limit`. Like the standard parse,
// it reports the first problem met from the left: a bad digit, or the overflow.
Result<std::uint64_t> magnitude(std::string_view digits, std::uint64_t limit, const char* overflow_reason) {
  // A lone sign such as "+" arrives here empty, so it reports an invalid digit rather than the
  // empty-string error.
  if (digits.empty()) return Error(kInvalidDigit);
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return Error(kInvalidDigit);
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // The bound is rearranged from value*10 + d <= limit so that the test itself cannot overflow.
    // With limit 255 and value 25: d 6 gives 25 > 24, which is overflow; d 5 gives 25 > 25, which
    // is false, and the result is 255.
    if (value > (limit - d) / 10) return Error(overflow_reason);
    value = value * 10 + d;
  }
  return value;
}

}  // namespace

Result<std::uint64_t> parse_u64(std::string_view text) {
  if (text.empty()) return Error(kEmpty);
  if (text.front() == '+') text.remove_prefix(1);
  return magnitude(text, std::numeric_limits<std::uint64_t>::max(), kTooLarge);
}

Result<std::uint32_t> parse_u32(std::string_view text) {
  if (text.empty()) return Error(kEmpty);
  // Only '+' is stripped, so "-1" fails on '-' as an invalid digit.
  if (text.front() == '+') text.remove_prefix(1);
  auto m = magnitude(text, std::numeric_limits<std::uint32_t>::max(), kTooLarge);
  if (!m) return std::move(m).error();
  return static_cast<std::uint32_t>(*m);
}

Result<std::int64_t> parse_i64(std::string_view text) {
  if (text.empty()) return Error(kEmpty);
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative) {
    auto m = magnitude(text, kMaxPositive, kTooLarge);
    if (!m) return std::move(m).error();
    return static_cast<std::int64_t>(*m);
  }
  // The negative ceiling is one more than the positive one, because -9223372036854775808 fits in
  // int64 while 9223372036854775808 does not.
  auto m = magnitude(text, kMaxPositive + 1, kTooSmall);
  if (!m) return std::move(m).error();
  // That magnitude cannot be cast to int64 and negated without overflow, so the minimum is
  // returned directly.
  if (*m == kMaxPositive + 1) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(*m);
}

}  // namespace mervane_lib
