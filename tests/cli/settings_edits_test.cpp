/*
 * Checks the settings-edit helpers. parse_on_off reads a yes/no word after trimming and lowering
 * ASCII letters, and its error quotes that folded text. parse_u32_value takes only plain decimal
 * with an optional plus sign, and it gives separate messages for empty input, a bad digit and
 * overflow. The two retain helpers drop every entry that equals a key under ASCII case folding,
 * keep the rest in order and return whether anything was removed.
 */
#include "cli/commands/settings_edits.h"

#include <gtest/gtest.h>

namespace mervane_lib::cli {
namespace {

// Every listed spelling is accepted, whatever its letter case or the whitespace around it.
TEST(ParseOnOff, AcceptsTheWordsTrimmedAndFolded) {
  const struct {
    const char* text;
    bool value;
  } cases[] = {{"1", true},     {"y", true},     {"on", true},   {"yes", true},  {" Yes\t", true},
               {"TRUE", true},  {"\xE2\x80\x83on", true},      {"0", false},   {"n", false},
               {"no", false},   {"OFF", false},  {"false", false}};
  for (const auto& c : cases) {
    auto parsed = parse_on_off(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text;
    EXPECT_EQ(*parsed, c.value) << c.text;
  }
}

// The message quotes the trimmed, lowered text. So '  MayBe ' reports 'maybe', blank input reports
// '', and the inner space of 'o n' is kept.
TEST(ParseOnOff, RefusesOtherWordsWithTheFoldedText) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {{"maybe", "Expected a boolean (on/off), got 'maybe'."},
               {"  MayBe ", "Expected a boolean (on/off), got 'maybe'."},
               {"", "Expected a boolean (on/off), got ''."},
               {"   ", "Expected a boolean (on/off), got ''."},
               {"o n", "Expected a boolean (on/off), got 'o n'."},
               {"\xC3\x89T\xC3\x89", "Expected a boolean (on/off), got '\xC3\x89t\xC3\x89'."}};
  // The last case shows that only ASCII letters are lowered: the escaped multi-byte sequences come
  // back unchanged while T becomes t.
  for (const auto& c : cases) {
    auto parsed = parse_on_off(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error().to_string(), c.message);
  }
}

// No whitespace, minus sign or exponent is allowed. 4294967295 is the largest u32 value, and one
// more overflows.
TEST(ParseU32Value, StandardDecimalForm) {
  EXPECT_EQ(*parse_u32_value("0"), 0u);
  EXPECT_EQ(*parse_u32_value("+30"), 30u);
  EXPECT_EQ(*parse_u32_value("4294967295"), 4294967295u);
  const struct {
    const char* text;
    const char* message;
  } failures[] = {{"", "cannot parse integer from empty string"},
                  {"+", "invalid digit found in string"},
                  {" 30", "invalid digit found in string"},
                  {"30 ", "invalid digit found in string"},
                  {"-1", "invalid digit found in string"},
                  {"1e3", "invalid digit found in string"},
                  {"4294967296", "number too large to fit in target type"}};
  // A lone '+' counts as an invalid digit, not as empty input, because it leaves a sign with no
  // digits after it.
  for (const auto& f : failures) {
    auto parsed = parse_u32_value(f.text);
    ASSERT_FALSE(parsed.ok()) << f.text;
    EXPECT_EQ(parsed.error().to_string(), f.message) << f.text;
  }
}

TEST(RetainStringsNotMatching, RemovesEverySpellingAndKeepsOrder) {
  std::vector<std::string> list{"C:\\Logs", "a", "c:\\logs", "b", "C:\\LOGS"};
  // One call removes all three spellings of the path and returns true.
  EXPECT_TRUE(retain_strings_not_matching(list, "c:\\Logs"));
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
  // No entry equals 'c' after folding, so nothing is removed and false comes back. A shared prefix
  // is not a match.
  EXPECT_FALSE(retain_strings_not_matching(list, "c"));
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
  // Only ASCII letters fold.
  std::vector<std::string> accented{"\xC3\xA9"};
  EXPECT_FALSE(retain_strings_not_matching(accented, "\xC3\x89"));
}

TEST(RetainTargetsNotMatching, ComparesUrlsIgnoringCase) {
  std::vector<LatencyTarget> targets{{"http://127.0.0.1/a", "x"}, {"http://127.0.0.1/b", "y"},
                                     {"HTTP://127.0.0.1/A", ""}};
  // The URL matches both the lowercase and the upper-case forms, whatever their label, so only the
  // b target is left.
  EXPECT_TRUE(retain_targets_not_matching(targets, "http://127.0.0.1/A"));
  EXPECT_EQ(targets, (std::vector<LatencyTarget>{{"http://127.0.0.1/b", "y"}}));
  // The trailing space is not trimmed, so this key matches nothing.
  EXPECT_FALSE(retain_targets_not_matching(targets, "http://127.0.0.1/b "));
}

}  // namespace
}  // namespace mervane_lib::cli
