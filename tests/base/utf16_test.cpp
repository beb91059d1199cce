/*
 * Checks UTF-8 to UTF-16 conversion in both directions. Valid text from every plane round-trips,
 * and invalid UTF-8 becomes replacement characters. Lone surrogates are written out as their own
 * three-byte sequences, which is_valid_utf8 then rejects.
 */
#include "base/utf16.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace mervane_lib {
namespace {

TEST(Utf16, RoundTripsEveryPlane) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"plain", u"plain"},
      {"\xC3\xA9\xE2\x80\xA6\xE2\x80\x94\xC2\xB7\xE2\x80\xA2", u"\u00E9\u2026\u2014\u00B7\u2022"},
      {"\xF0\x9F\x98\x80!", u"\U0001F600!"},
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", u"\uFFFF\U0010FFFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8) << c.utf8;
  }
}

TEST(Utf16, InvalidUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(utf8_to_utf16("a\xFFz"), u"a\uFFFDz");
  EXPECT_EQ(utf8_to_utf16("\xE2\x80"), u"\uFFFD");
  // An encoded surrogate counts as three bad bytes, each replaced separately.
  EXPECT_EQ(utf8_to_utf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
}

TEST(Utf16, UnpairedSurrogatesGiveInvalidUtf8) {
  const std::u16string cases[] = {
      std::u16string(u"a") + char16_t(0xD800) + u"b",  // high without low
      std::u16string(u"a") + char16_t(0xDC00),         // low without high
      std::u16string(1, char16_t(0xDBFF)),             // high at the end
      std::u16string{char16_t(0xDC00), char16_t(0xD800)},  // the pair in the wrong order
  };
  for (const auto& c : cases) EXPECT_FALSE(is_valid_utf8(utf16_to_utf8(c)));
  // A lone high surrogate is encoded directly rather than replaced.
  EXPECT_EQ(utf16_to_utf8(std::u16string(u"a") + char16_t(0xD800) + u"b"), "a\xED\xA0\x80" "b");
}

}  // namespace
}  // namespace mervane_lib
