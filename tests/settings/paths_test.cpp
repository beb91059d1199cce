/*
 * Tests how the data folder and home-relative paths are resolved, and how configured paths decide
 * whether an event source is hidden. data_dir_from is the pure rule, taking the environment
 * override and the known folder as arguments. data_dir and the platform:: helpers read the real
 * environment, which ScopedEnv sets within each block. path_is_under and is_source_hidden are
 * checked against tables of cases.
 */
#include "settings/paths.h"

#include <gtest/gtest.h>

#include "platform/known_folders.h"
#include "settings/app_settings.h"
#include "support/scoped_env.h"

namespace mervane_lib {
namespace {

using test_support::ScopedEnv;

// A non-blank override is trimmed and used as is, even when relative or starting with ~. A blank
// override, or one with an invalid byte, falls back to the known folder plus Mervane. With no
// known folder either, the result is Mervane under the working folder, joined with the style's
// separator.
TEST(DataDir, EnvironmentOverrideThenKnownFolderThenWorkingFolder) {
  const std::optional<std::string> known = "/home/me/.local/share";
  EXPECT_EQ(data_dir_from(std::nullopt, known, PathStyle::posix), "/home/me/.local/share/Mervane");
  EXPECT_EQ(data_dir_from("  \t", known, PathStyle::posix), "/home/me/.local/share/Mervane");
  EXPECT_EQ(data_dir_from(" /srv/m data \n", known, PathStyle::posix), "/srv/m data");
  EXPECT_EQ(data_dir_from("~/rel", known, PathStyle::posix), "~/rel");
  EXPECT_EQ(data_dir_from("bad\xFF", known, PathStyle::posix), "/home/me/.local/share/Mervane");
  EXPECT_EQ(data_dir_from(std::nullopt, std::nullopt, PathStyle::posix), "./Mervane");
  EXPECT_EQ(data_dir_from(std::nullopt, std::nullopt, PathStyle::windows), ".\\Mervane");
  EXPECT_EQ(data_dir_from(std::nullopt, "C:\\Users\\me\\AppData\\Local", PathStyle::windows),
            "C:\\Users\\me\\AppData\\Local\\Mervane");

  // data_dir applies the same rule to the real MERVANE_DATA_DIR, trimming the relative value but
  // not resolving it.
  ScopedEnv dir("MERVANE_DATA_DIR", "  relative/dir ");
  EXPECT_EQ(data_dir(), "relative/dir");
}

#ifndef _WIN32
// XDG_DATA_HOME is used only when it is absolute; a relative or empty value falls back to
// HOME/.local/share. With a blank override, data_dir lands in that folder, and ~ expands against
// HOME.
TEST(KnownFolders, XdgDataHomeThenHome) {
  ScopedEnv home("HOME", "/home/tester");
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/xdg/data");
    EXPECT_EQ(platform::local_app_data_folder(), "/xdg/data");
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", "relative");
    EXPECT_EQ(platform::local_app_data_folder(), "/home/tester/.local/share");
  }
  ScopedEnv xdg("XDG_DATA_HOME", "");
  EXPECT_EQ(platform::local_app_data_folder(), "/home/tester/.local/share");
  EXPECT_EQ(platform::profile_folder(), "/home/tester");
  ScopedEnv dir("MERVANE_DATA_DIR", " ");
  EXPECT_EQ(data_dir(), "/home/tester/.local/share/Mervane");
  EXPECT_EQ(expand_user_path("~/logs"), "/home/tester/logs");
}
#else
// On Windows the known folder must start with a drive letter. Expanding ~ joins the profile folder
// with a backslash and leaves the rest of the path's forward slashes as written.
TEST(KnownFolders, WindowsFoldersAreAbsolute) {
  auto local = platform::local_app_data_folder();
  ASSERT_TRUE(local.has_value());
  EXPECT_EQ((*local)[1], ':') << *local;
  ScopedEnv dir("MERVANE_DATA_DIR", " ");
  EXPECT_EQ(data_dir(), *local + "\\Mervane");
  auto profile = platform::profile_folder();
  ASSERT_TRUE(profile.has_value());
  EXPECT_EQ(expand_user_path("~/logs/a.log"), *profile + "\\logs/a.log");
}
#endif

TEST(PathIsUnder, CaseAndSeparatorInsensitivePrefixOnSegments) {
  struct Case {
    const char* path;
    const char* folder;
    bool under;
  } cases[] = {
      {"C:\\Logs\\App\\a.log", "c:/logs", true},
      {"c:/logs/app/a.log", "C:\\LOGS\\APP", true},
      {"C:\\Logs", "C:\\logs", true},
      {"C:\\Logs\\a.log", "C:\\Log", false},
      {"C:\\Logs\\", "C:\\Logs\\", true},
      {"C:\\Logs\\a.log", "C:\\Logs\\", false},
      {"C:\\Logs\\a.log", "", false},
      {"", "C:\\Logs", false},
      {"  /var/log/syslog ", " /var/log", true},
      {"/var/log/../etc", "/var/log", true},
      {"/var/log//x", "/var/log/", true},
  };
  for (const auto& c : cases) EXPECT_EQ(path_is_under(c.path, c.folder), c.under) << c.path << " in " << c.folder;
}

// Group keys are compared without regard to case, so EVENT:EVENTLOG:SYSTEM hides eventlog:System,
// but keys are not trimmed. Ignored log paths match one file exactly, ignoring case and separator
// style, while excluded paths hide everything under the folder by segment, so Noisy2 stays
// visible. Only filelog: sources are checked against either path list.
TEST(SourceHidden, IgnoreAndExcludeLists) {
  AppSettings s;
  s.ignored_group_keys = {"EVENT:EVENTLOG:SYSTEM", " live"};
  s.ignored_log_paths = {"c:/logs/app/A.LOG", "/var/log/x.log"};
  s.excluded_log_paths = {"D:\\Noisy"};
  struct Case {
    const char* source;
    bool hidden;
  } cases[] = {
      {"eventlog:System", true},
      {"eventlog:Application", false},
      {"threshold", false},  // the ignored key has a leading space
      {"filelog:C:\\Logs\\App\\a.log", true},
      {"filelog:C:\\Logs\\App\\b.log", false},
      {"filelog:d:/noisy/sub/x.log", true},
      {"filelog:D:\\Noisy2\\x.log", false},
      {"eventlog:/var/log/x.log", false},
      {"other:/var/log/x.log", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_source_hidden(c.source, s), c.hidden) << c.source;
  // A log: key naming the file's folder hides the file, ignoring case, but its separators are
  // compared literally.
  s.ignored_group_keys = {"log:c:\\logs\\app"};
  EXPECT_TRUE(is_source_hidden("filelog:C:\\LOGS\\App\\z.log", s));
  EXPECT_FALSE(is_source_hidden("filelog:C:/Logs/App/z.log", s));  // the key keeps its separators
}

}  // namespace
}  // namespace mervane_lib
