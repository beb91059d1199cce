/*
 * Classifies a number token and finds where it ends. classify_number first tries an exact 64-bit
 * integer and otherwise reads a double. For a double outside the range it decides whether it
 * overflowed or underflowed. number_end walks only the token's shape and leaves validation to its
 * caller.
 */
#include "settings/settings_tokens.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace mervane_lib::settings_tokens {

Number classify_number(std::string_view raw) {
  Number n;
  // raw must not be empty, since its first byte is read.
  const bool negative = raw.front() == '-';
  const std::string_view digits = negative ? raw.substr(1) : raw;
  if (digits.find_first_of(".eE") == std::string_view::npos) {
    std::uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (ec == std::errc() && ptr == digits.data() + digits.size()) {
      if (!negative) {
        n.u = magnitude;
        return n;
      }
      // "-0" has magnitude 0 and falls through to floating, as do integers too large for 64 bits.
      // For example, "-9223372036854775808" gives INT64_MIN directly, because negating 2^63 as
      // int64 would overflow.
      if (magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) {
        n.kind = Number::signed_int;
        n.i = magnitude == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
        return n;
      }
    }
  }
  n.kind = Number::floating;
  auto [ptr, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), n.f);
  (void)ptr;
  // from_chars reports both overflow and underflow this way.
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small: the decimal exponent of the leading digit tells which.
    const std::size_t e = digits.find_first_of("eE");
    const std::string_view mantissa = digits.substr(0, e);
    long long exp10 = 0;
    if (e != std::string_view::npos) {
      std::string_view ex = digits.substr(e + 1);
      if (!ex.empty() && ex.front() == '+') ex.remove_prefix(1);
      // An exponent near or past the range of its own type counts as half that range, which
      // still settles the question and leaves room to add the leading digit's place.
      constexpr long long kFar = std::numeric_limits<long long>::max() / 2;
      if (std::from_chars(ex.data(), ex.data() + ex.size(), exp10).ec == std::errc::result_out_of_range)
        exp10 = ex.starts_with('-') ? -kFar : kFar;
      exp10 = std::clamp(exp10, -kFar, kFar);
    }
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    // lead is the decimal place of the first nonzero digit. For "123.4", point = 3 and first = 0,
    // giving 2. For "0.005", point = 1 and first = 4, giving -3.
    const long long lead = first < point ? static_cast<long long>(point - first) - 1
                                         : -static_cast<long long>(first - point);
    // "1e400" gives 0 + 400 > 0, which is out of range. "1e-400" gives -400 and becomes a zero
    // keeping its sign.
    if (lead + exp10 > 0) n.out_of_range = true;
    else n.f = negative ? -0.0 : 0.0;
  }
  return n;
}

// Only one leading zero is taken, so "012" ends after the "0". For example, "-1.5e+3," from 0
// returns 7.
std::size_t number_end(std::string_view text, std::size_t i) {
  auto digits = [&] {
    while (i < text.size() && is_ascii_digit(text[i])) ++i;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') ++i;
  else digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    digits();
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    digits();
  }
  return i;
}

}  // namespace mervane_lib::settings_tokens
