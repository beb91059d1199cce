/*
 * Tests the settings migration that fits stored settings to a path style. It replaces retired or
 * blank model names, fills empty lists with defaults, swaps a log-path list written entirely for
 * the other platform, and appends the program's own log file once. The fixture points
 * MERVANE_DATA_DIR at a fresh temporary folder and WINDIR at a fixed value, so every default path
 * the code under test builds is predictable. settled() builds settings for which migration must
 * report no change, and each test alters one part of them. migrate_settings_for_platform returns
 * whether it changed anything, so a repeated call on its own result is expected to return false.
 */
#include "settings/migration.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include "settings/paths.h"
#include "support/scoped_env.h"
#include "settings/settings_json.h"

namespace mervane_lib {
namespace {

using test_support::ScopedEnv;

class MigrationTest : public ::testing::Test {
protected:
  // Members are initialised in declaration order, and temp_ is declared before dir_, so
  // temp_.str() already names the created folder when the data-dir override is set here.
  MigrationTest() : dir_("MERVANE_DATA_DIR", temp_.str()), windir_("WINDIR", "C:\\Windows") {
    // Gives existing() a folder that really exists; the Windows-style migration test keeps such
    // entries where it drops paths that are missing.
    std::filesystem::create_directories(temp_.path() / "existing");
  }

  std::string existing() const { return temp_.file("existing"); }

  // Settings that are already in order for the given style.
  static AppSettings settled(PathStyle style) {
    AppSettings s = AppSettings::defaults();
    // Overwriting both lists with the style's own defaults makes the record settled for that
    // style, whatever platform defaults() was built for.
    s.event_channels = default_event_channels(style);
    s.file_log_paths = default_file_log_paths(style);
    return s;
  }

  // Must stay declared before dir_ because the constructor's initialiser list reads its path.
  test_support::TempDir temp_;
  ScopedEnv dir_;
  ScopedEnv windir_;
};

// The cases trace the name rule. Whitespace is trimmed before matching, so a tab-padded retired
// name is replaced, and blank names are replaced too. Suffixed variants of retired names count as
// retired. Matching is case-sensitive, so the mixed-case name is left alone, and a name that is
// already the current one yields no value, so nothing is rewritten.
TEST(GeminiModel, RetiredAndBlankNamesAreReplaced) {
  struct Case {
    const char* name;
    bool replaced;
  } cases[] = {
      {"gemini-2.0-flash", true},  {"  gemini-2.0-flash\t", true}, {"", true},
      {"   ", true},               {"gemini-1.5-flash", true},     {"gemini-2.0-flash-001", true},
      {"gemini-1.5-flash-latest", true}, {"Gemini-2.0-Flash", false}, {"gemini-2.5-flash", false},
      {"gemini-3.5-flash", false},
  };
  for (const auto& c : cases) {
    auto r = normalize_gemini_model(c.name);
    EXPECT_EQ(r.has_value(), c.replaced) << c.name;
    // Every replacement is the same single current name.
    if (r) {
      EXPECT_EQ(*r, "gemini-3.5-flash");
    }
  }
}

// Reads only the seven required keys, then migrates under each style. With WINDIR and the data
// folder fixed, the only expected list change is join_path(temp folder, "mervane.log", style)
// appended after the existing entries, plus the seeded flag being set.
TEST_F(MigrationTest, RequiredKeysOnlyGainTheOwnLogFile) {
  auto s = deserialize_app_settings(
      R"({"start_with_windows":true,"notify_critical":true,"notify_warning":false,"retention_days":30,)"
      R"("event_channels":["System"],"file_log_paths":["C:\\Logs\\a.log"],"poll_seconds":15})");
  ASSERT_TRUE(s.ok()) << s.error().to_string();
  for (PathStyle style : {PathStyle::windows, PathStyle::posix}) {
    AppSettings copy = *s;
    // Under POSIX a drive-letter path counts as foreign and would trigger a replacement, so the
    // list is swapped to a POSIX path to isolate the own-log change.
    if (style == PathStyle::posix) copy.file_log_paths = {"/var/log/a.log"};
    const auto before = copy.file_log_paths;
    EXPECT_TRUE(migrate_settings_for_platform(copy, style));
    auto expected = before;
    expected.push_back(join_path(temp_.str(), "mervane.log", style));
    EXPECT_EQ(copy.file_log_paths, expected);
    // Reading left this flag false because the key was absent; migration sets it in the same call
    // that appends the path.
    EXPECT_TRUE(copy.self_log_watched_seeded);
    EXPECT_EQ(copy.latency_targets, default_latency_targets());
    // Once seeded, nothing is left to change.
    EXPECT_FALSE(migrate_settings_for_platform(copy, style));
  }
}

// Settled settings report false under both styles and stay equal field for field. The one-argument
// overload uses the native style, for which plain defaults() must already be settled.
TEST_F(MigrationTest, SettledSettingsReportNoChange) {
  for (PathStyle style : {PathStyle::windows, PathStyle::posix}) {
    AppSettings s = settled(style);
    const AppSettings before = s;
    EXPECT_FALSE(migrate_settings_for_platform(s, style));
    EXPECT_EQ(s, before);
  }
  AppSettings native = AppSettings::defaults();
  EXPECT_FALSE(migrate_settings_for_platform(native));
}

// One call restores the empty channel, log-path and latency lists and replaces the retired model,
// ending exactly at settled(windows).
TEST_F(MigrationTest, EmptyListsAndRetiredModelTakeTheDefaults) {
  AppSettings s = settled(PathStyle::windows);
  s.event_channels.clear();
  s.file_log_paths.clear();
  s.latency_targets.clear();
  s.gemini_model = "gemini-1.5-flash";
  EXPECT_TRUE(migrate_settings_for_platform(s, PathStyle::windows));
  EXPECT_EQ(s, settled(PathStyle::windows));
}

TEST_F(MigrationTest, WindowsReplacesAListOfPosixPaths) {
#ifdef _WIN32
  GTEST_SKIP() << "needs an existing folder with a POSIX path";
#endif
  AppSettings s = settled(PathStyle::windows);
  // A list made only of POSIX-style entries is foreign under Windows, so it is replaced by the
  // Windows defaults. Entries naming an existing folder are kept after the defaults, and only
  // once, so the duplicate existing() appears a single time; the missing path is dropped.
  s.file_log_paths = {existing(), "/does/not/exist", existing()};
  EXPECT_TRUE(migrate_settings_for_platform(s, PathStyle::windows));
  auto expected = default_file_log_paths(PathStyle::windows);
  expected.push_back(existing());
  EXPECT_EQ(s.file_log_paths, expected);

  // A home-relative path counts as POSIX too; with no existing entry to keep, the list becomes
  // exactly the defaults.
  s.file_log_paths = {"~/logs/app.log"};
  EXPECT_TRUE(migrate_settings_for_platform(s, PathStyle::windows));
  EXPECT_EQ(s.file_log_paths, default_file_log_paths(PathStyle::windows));

  // One path of this platform keeps the whole list.
  const std::vector<std::string> mixed = {"/var/log/syslog", "C:\\Logs\\x.log"};
  s.file_log_paths = mixed;
  EXPECT_FALSE(migrate_settings_for_platform(s, PathStyle::windows));
  EXPECT_EQ(s.file_log_paths, mixed);
  // %WINDIR%/Logs counts as a Windows path despite its forward slash, so this mixed list is also
  // kept.
  s.file_log_paths = {"/var/log", "%WINDIR%/Logs"};
  EXPECT_FALSE(migrate_settings_for_platform(s, PathStyle::windows));
}

// The mirror case: drive-letter paths, a %SystemRoot% path with a leading blank and a UNC share
// all count as Windows paths, so the whole list becomes the POSIX defaults. A single POSIX entry
// again keeps a mixed list untouched.
TEST_F(MigrationTest, PosixReplacesAListOfWindowsPaths) {
  AppSettings s = settled(PathStyle::posix);
  s.file_log_paths = {"C:\\Windows\\Logs\\CBS\\CBS.log", " %SystemRoot%\\Logs", "\\\\server\\share\\x.log"};
  EXPECT_TRUE(migrate_settings_for_platform(s, PathStyle::posix));
  EXPECT_EQ(s.file_log_paths, default_file_log_paths(PathStyle::posix));

  const std::vector<std::string> own = {"/var/log/syslog", "D:\\x.log"};
  s.file_log_paths = own;
  EXPECT_FALSE(migrate_settings_for_platform(s, PathStyle::posix));
  EXPECT_EQ(s.file_log_paths, own);
}

// Windows defaults are built from WINDIR. The fixture's value gives the C: paths, an empty WINDIR
// leaves paths rooted at a bare backslash, and a value containing an invalid byte falls back to
// the fixed C:\Windows form. Each list ends with the own log file under the data folder.
TEST_F(MigrationTest, DefaultLogPathsOfEachStyle) {
  const std::string own_windows = join_path(temp_.str(), "mervane.log", PathStyle::windows);
  EXPECT_EQ(default_file_log_paths(PathStyle::windows),
            (std::vector<std::string>{"C:\\Windows\\Logs\\CBS\\CBS.log", "C:\\Windows\\Logs", own_windows}));
  {
    ScopedEnv windir("WINDIR", "");
    EXPECT_EQ(default_file_log_paths(PathStyle::windows),
              (std::vector<std::string>{"\\Logs\\CBS\\CBS.log", "\\Logs", own_windows}));
  }
#ifndef _WIN32  // a Windows environment holds UTF-16, never invalid bytes
  {
    ScopedEnv windir("WINDIR", "D:\\Win\xFF");
    EXPECT_EQ(default_file_log_paths(PathStyle::windows).front(), "C:\\Windows\\Logs\\CBS\\CBS.log");
  }
#endif
  EXPECT_EQ(default_file_log_paths(PathStyle::posix),
            (std::vector<std::string>{"/var/log/syslog", "/var/log", temp_.str() + "/mervane.log"}));
  // The Windows channels are checked only by count, four; the POSIX style has none.
  EXPECT_EQ(default_event_channels(PathStyle::windows).size(), 4u);
  EXPECT_TRUE(default_event_channels(PathStyle::posix).empty());
}

// add_own_log_path compares entries byte for byte. An identical entry prevents a second copy, but
// the same path with a leading blank does not match, so the own path is appended after it.
TEST_F(MigrationTest, OwnLogPathIsAddedOnceByteForByte) {
  const std::string own = join_path(temp_.str(), "mervane.log");
  std::vector<std::string> paths = {own};
  add_own_log_path(paths);
  EXPECT_EQ(paths.size(), 1u);
  paths = {" " + own};
  add_own_log_path(paths);
  EXPECT_EQ(paths, (std::vector<std::string>{" " + own, own}));
}

}  // namespace
}  // namespace mervane_lib
