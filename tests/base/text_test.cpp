#include "base/text.h"

#include <gtest/gtest.h>

namespace mervane_lib {
namespace {

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  a b  ", "a b"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},         // no-break space, ideographic space
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},     // zero-width space is not white space
      {"\xFF x \xFF", "\xFF x \xFF"},         // invalid bytes are kept
      {"x\xE2\x80\xA8", "x"},                 // line separator
  };
  for (const auto& c : cases) EXPECT_EQ(trim_whitespace(c.in), c.out) << c.in;
}

TEST(Text, AsciiCaseFolding) {
  EXPECT_EQ(ascii_lower("C:\\Logs\\\xC3\x84pp"), "c:\\logs\\\xC3\x84pp");
  EXPECT_TRUE(equals_ignore_ascii_case("EVENT:System", "event:system"));
  EXPECT_FALSE(equals_ignore_ascii_case("\xC3\x84", "\xC3\xA4"));
  EXPECT_FALSE(equals_ignore_ascii_case("a", "ab"));
}

}  // namespace
}  // namespace mervane_lib
