/*
 * These tests check how a log file's path becomes the label of its group, the folder shown for it,
 * a short display label and a file name, for both Windows and POSIX path styles. Each call is
 * given the home folder and the path style, so every case can assume any host. The expected values
 * show the group taking the name of the containing folder, the home prefix becoming "~", and a
 * file at a root falling under "Other logs".
 */
#include "logfiles/log_labels.h"

#include <gtest/gtest.h>

namespace mervane_lib::logfiles {
namespace {

TEST(LogLabels, GroupLabelAndDisplayFolder) {
  const std::optional<std::string> windows_home = "C:\\Users\\user";
  const std::optional<std::string> posix_home = "/home/user";
  const std::optional<std::string> no_home;
  struct Case {
    PathStyle style;
    // A reference to one of the optionals above, so the array must not outlive those locals.
    const std::optional<std::string>& home;
    const char* path;
    const char* group;
    const char* folder;
  } cases[] = {
      {PathStyle::windows, windows_home, "C:\\Windows\\Logs\\CBS\\CBS.log", "CBS", "C:\\Windows\\Logs\\CBS"},
      {PathStyle::windows, windows_home, "C:\\Windows\\Logs\\setup.log", "setup", "C:\\Windows\\Logs"},
      {PathStyle::windows, windows_home, "C:\\Windows\\Logs\\x.log.log", "x", "C:\\Windows\\Logs"},
      {PathStyle::windows, windows_home, "C:\\Windows\\logs\\trace.out.txt.log", "trace", "C:\\Windows\\logs"},
      {PathStyle::windows, windows_home, "C:\\Windows\\LOG\\WindowsUpdate.LOG", "WindowsUpdate.LOG", "C:\\Windows\\LOG"},
      {PathStyle::windows, windows_home, "C:\\Users\\user\\AppData\\Local\\Mervane\\mervane.log", "Mervane",
       "~\\AppData\\Local\\Mervane"},
      // The home prefix is compared byte for byte: other separators do not match it.
      {PathStyle::windows, windows_home, "C:/Users/user/AppData/Local/Vendor/app.log", "Vendor",
       "C:/Users/user/AppData/Local/Vendor"},
      {PathStyle::windows, windows_home, "C:\\Users\\user\\app.log", "user", "~"},
      {PathStyle::windows, windows_home, "C:\\Users\\user2\\logs\\a\\b.log", "a", "C:\\Users\\user2\\logs\\a"},
      {PathStyle::windows, windows_home, "D:\\data\\app.log", "data", "D:\\data"},
      {PathStyle::windows, windows_home, "D:\\app.log", "Other logs", "D:\\"},
      {PathStyle::windows, windows_home, "D:\\x\\logs", "System logs", "D:\\x"},
      {PathStyle::windows, windows_home, "\\\\server\\share\\logs\\svc\\a.log", "svc", "\\\\server\\share\\logs\\svc"},
      {PathStyle::windows, windows_home, "app.log", "Other logs", ""},
      // Without a known home folder nothing becomes "~".
      {PathStyle::windows, no_home, "C:\\Users\\user\\a\\b.log", "a", "C:\\Users\\user\\a"},
      {PathStyle::posix, posix_home, "/var/log/syslog", "syslog", "/var/log"},
      {PathStyle::posix, posix_home, "/var/log/nginx/error.log", "nginx", "/var/log/nginx"},
      {PathStyle::posix, posix_home, "/home/user/Library/Application Support/App/x.log", "App",
       "~/Library/Application Support/App"},
      {PathStyle::posix, posix_home, "/home/user/projects/build.log", "projects", "~/projects"},
      {PathStyle::posix, posix_home, "/app.log", "Other logs", "/"},
      // A backslash is an ordinary byte of a POSIX name.
      {PathStyle::posix, posix_home, "/srv/C:\\Logs\\a.log", "srv", "/srv"},
  };
  // Cases run in order, and a failure does not stop the loop, so one run reports every wrong case.
  for (const auto& c : cases) {
    const LogLocationLabels labels = log_location_labels_with(c.path, c.home, c.style);
    // Streaming the path names the failing case, because the loop alone gives no case index.
    EXPECT_EQ(labels.group_label, c.group) << c.path;
    EXPECT_EQ(labels.display_folder, c.folder) << c.path;
  }
}

// The display label is the last component of the trimmed path, with "~" read through the given
// home, so "~" alone yields the home folder's own name.
TEST(LogLabels, LocationDisplayLabel) {
  const std::optional<std::string> home = "C:\\Users\\user";
  EXPECT_EQ(location_display_label_with("~\\AppData\\Local\\Vendor\\Logs", home, PathStyle::windows), "Logs");
  // A bare root has no last component and comes back whole.
  EXPECT_EQ(location_display_label_with("C:\\", home, PathStyle::windows), "C:\\");
  EXPECT_EQ(location_display_label_with("  D:\\x\\y.log ", home, PathStyle::windows), "y.log");
  EXPECT_EQ(location_display_label_with("~", home, PathStyle::windows), "user");
  // Surrounding spaces and the trailing separator are dropped before "~" expands to "/home/u",
  // leaving "u".
  EXPECT_EQ(location_display_label_with(" ~/ ", std::optional<std::string>("/home/u"), PathStyle::posix), "u");
  EXPECT_EQ(location_display_label_with("  /  ", home, PathStyle::posix), "/");
  // "~" expansion makes text of the path, so bytes that are not UTF-8 become U+FFFD.
  EXPECT_EQ(location_display_label_with("/x/\xFF\xFE", home, PathStyle::posix), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// The file name is the last component, ignoring one trailing separator; a root stays whole.
TEST(LogLabels, FileNames) {
  EXPECT_EQ(log_file_name("C:\\Logs\\CBS.log", PathStyle::windows), "CBS.log");
  EXPECT_EQ(log_file_name("C:\\Logs\\", PathStyle::windows), "Logs");
  EXPECT_EQ(log_file_name("C:\\", PathStyle::windows), "C:\\");
  // ".." is not resolved, and the whole path is returned, not "..".
  EXPECT_EQ(log_file_name("/var/..", PathStyle::posix), "/var/..");
  EXPECT_EQ(log_file_name("/var/\xFF.log", PathStyle::posix), "\xEF\xBF\xBD.log");
}

}  // namespace
}  // namespace mervane_lib::logfiles
