/*
 * Checks that is_valid_utf8 and utf8_lossy agree on what is invalid, with each bad byte replaced,
 * and that utf8_floor_boundary moves an offset back to a character start.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace mervane_lib {
namespace {

TEST(Utf8, ValidityAndLossyReplacement) {
  struct Case {
    std::string in;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"", true, ""},
      {"plain", true, "plain"},
      {"\xE2\x80\xA6 \xC2\xB7", true, "\xE2\x80\xA6 \xC2\xB7"},
      {"a\xFFz", false, "a\xEF\xBF\xBDz"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xE2\x80", false, "\xEF\xBF\xBD"},                              // cut short
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    // Overlong forms, encoded surrogates, cut-short sequences and code points past U+10FFFF all
    // count as invalid.
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
    EXPECT_EQ(utf8_lossy(c.in), c.lossy) << c.in;
  }
}

TEST(Utf8, FloorBoundaryNeverSplitsACharacter) {
  const std::string text = "ab\xE2\x80\xA6";  // "ab…"
  // The three-byte character spans offsets 2 to 4, so 3 and 4 fall back to 2, and offsets past the
  // end clamp to the length, 5.
  EXPECT_EQ(utf8_floor_boundary(text, 0), 0u);
  EXPECT_EQ(utf8_floor_boundary(text, 2), 2u);
  EXPECT_EQ(utf8_floor_boundary(text, 3), 2u);
  EXPECT_EQ(utf8_floor_boundary(text, 4), 2u);
  EXPECT_EQ(utf8_floor_boundary(text, 5), 5u);
  EXPECT_EQ(utf8_floor_boundary(text, 99), 5u);
}

}  // namespace
}  // namespace mervane_lib
