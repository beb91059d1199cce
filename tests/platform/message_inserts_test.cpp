/*
 * Checks that fill_message_inserts puts its one insert in place of %1 and tidies the message. The
 * cases require that any other insert, such as %2 or %12, vanishes with the blank beside it, as an
 * empty %1 does. They also require that !d! suffixes go, that %% %. %! become their character and
 * %n a space, that %0 ends the text, and that a closing CRLF is trimmed.
 */
#include "platform/message_inserts.h"

#include <gtest/gtest.h>

namespace mervane_lib::platform {
namespace {

TEST(FillMessageInserts, InsertsAreFilledOrDroppedNeverShown) {
  struct Case {
    std::string message;
    std::string insert;
    std::string shown;
  };
  const Case cases[] = {
      {"Bad EXE format for %1.\r\n", "C:\\app\\mervane.exe", "Bad EXE format for C:\\app\\mervane.exe."},
      {"Bad EXE format for %1.\r\n", "", "Bad EXE format for."},
      {"%1 is not a valid Win32 application.\r\n", "C:\\x.exe", "C:\\x.exe is not a valid Win32 application."},
      {"%1 is not a valid Win32 application.\r\n", "", "is not a valid Win32 application."},
      {"The file %1 could not be moved to %2.\r\n", "a.txt", "The file a.txt could not be moved to."},
      {"Value %1!d! out of range.", "", "Value out of range."},
      {"Value %1!d! out of range.", "7", "Value 7 out of range."},
      {"Disk %12 is full.", "", "Disk is full."},
      {"100%% done%.%nNext line%!", "", "100% done. Next line!"},
      {"Visible%0 hidden", "", "Visible"},
      {"Access is denied.\r\n", "ignored", "Access is denied."},
      {"Trailing %", "", "Trailing %"},
      {"", "x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(fill_message_inserts(c.message, c.insert), c.shown);
  }
}

}  // namespace
}  // namespace mervane_lib::platform
