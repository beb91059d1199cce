/*
 * Checks that neutralise_controls turns C0 controls other than line feed and tab, DEL, and C1
 * controls into the replacement character, while other text, including multibyte characters and
 * the no-break space, passes through unchanged.
 */
#include "base/terminal_text.h"

#include <gtest/gtest.h>

namespace mervane_lib {
namespace {

TEST(NeutraliseControls, ReplacesControlsButKeepsLineFeedTabAndText) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain \xE2\x80\xA6 text", "plain \xE2\x80\xA6 text"},
      {"a\nb\tc", "a\nb\tc"},
      {"\x1b[31mred", "\xEF\xBF\xBD[31mred"},
      {"cr\rbell\x07" "del\x7f", "cr\xEF\xBF\xBD" "bell\xEF\xBF\xBD" "del\xEF\xBF\xBD"},
      {"csi\xC2\x9B" "2J nbsp\xC2\xA0", "csi\xEF\xBF\xBD" "2J nbsp\xC2\xA0"},
  };
  for (const auto& c : cases) EXPECT_EQ(neutralise_controls(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace mervane_lib
