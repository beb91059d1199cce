/*
 * Runs the full log location discovery over a temporary tree, with HOME and the XDG or Windows
 * application-data variables pointed into it through ScopedEnv. Each test then checks which
 * folders come out, with their file counts, watched and excluded flags and final order. The
 * machine's own results are filtered out by path prefix before any comparison. On POSIX the tests
 * also check the single debug event that discovery logs, and that a folder reached through several
 * roots is reported once.
 */
#include "collectors/discover/log_location_discovery.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "settings/app_settings.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mervane_lib::collectors::discover {
namespace {

using test_support::ScopedEnv;
using test_support::TempDir;

// Only the locations inside the test's own tree: the machine's own log folders come out too.
std::vector<DiscoveredLocation> inside(const std::vector<DiscoveredLocation>& all, const std::string& root) {
  std::vector<DiscoveredLocation> mine;
  for (const auto& l : all) {
    // rfind at position 0 only tests whether the path starts with root.
    if (l.path.rfind(root, 0) == 0) mine.push_back(l);
  }
  return mine;
}

#ifndef _WIN32
TEST(LogLocationDiscovery, FindsApplicationLogFoldersBelowTheXdgFolders) {
  TempDir tmp;
  const std::string home = tmp.file("home");
  // vendor/logs holds two .log files and counts 2; notes.md is not counted.
  tmp.write("home/.local/share/vendor/logs/a.log", "x");
  tmp.write("home/.local/share/vendor/logs/b.log", "x");
  tmp.write("home/.local/share/vendor/logs/notes.md", "x");
  tmp.write("home/.local/share/watched/log/w.log", "x");
  // A .log file under a folder not named logs or log is not a candidate, and a plain file directly
  // under a root is skipped.
  tmp.write("home/.local/share/nothing/other/z.log", "x");
  tmp.write("home/.local/share/plainfile", "x");
  // Twelve files make busy/logs the largest location, so it sorts first.
  for (int i = 0; i < 12; ++i) tmp.write("home/.local/state/busy/logs/" + std::to_string(i) + ".log", "x");
  tmp.write("cfg/tool/logs/t.log", "x");
  tmp.write("elsewhere/linked/logs/l.log", "x");
  // This directory symlink below a root is followed, so linked/logs is found through it.
  std::filesystem::create_directory_symlink(tmp.file("elsewhere/linked"), tmp.file("home/.local/share/link"));

  ScopedEnv home_env("HOME", home);
  ScopedEnv data("XDG_DATA_HOME", "");  // the default below the home folder
  ScopedEnv state("XDG_STATE_HOME", home + "/.local/state");
  ScopedEnv config("XDG_CONFIG_HOME", tmp.file("cfg"));

  AppSettings settings;
  // The watched path uses '~' and different letter case, yet it still marks watched/log.
  settings.file_log_paths = {"~/.local/share/WATCHED/log"};
  // Excluding the tool folder still reports the logs folder below it, flagged as excluded.
  settings.excluded_log_paths = {tmp.file("cfg/tool")};

  test_support::LogCapture capture;
  std::vector<DiscoveredLocation> all = run_log_location_discovery(settings);
  std::vector<DiscoveredLocation> mine = inside(all, tmp.str());

  // Listing order below each folder is the file system's, so compare as a set before the order.
  auto find = [&](const std::string& relative) -> const DiscoveredLocation* {
    for (const auto& l : mine) {
      if (l.path == tmp.file(relative)) return &l;
    }
    return nullptr;
  };
  // The five are vendor, link, watched, the excluded tool folder and busy. The folders nothing and
  // plainfile and the .md file add none.
  ASSERT_EQ(mine.size(), 5u);
  const DiscoveredLocation* vendor = find("home/.local/share/vendor/logs");
  ASSERT_TRUE(vendor);
  // display_path replaces the home prefix with '~'.
  EXPECT_EQ(*vendor, (DiscoveredLocation{tmp.file("home/.local/share/vendor/logs"), "~/.local/share/vendor/logs", "logs",
                                         "folder", 2, false, false}));
  ASSERT_TRUE(find("home/.local/share/link/logs"));
  EXPECT_EQ(find("home/.local/share/link/logs")->log_file_count, 1u);
  const DiscoveredLocation* watched = find("home/.local/share/watched/log");
  ASSERT_TRUE(watched);
  EXPECT_TRUE(watched->already_watched);  // keys ignore letter case
  EXPECT_EQ(watched->label, "log");
  const DiscoveredLocation* excluded = find("cfg/tool/logs");
  ASSERT_TRUE(excluded);
  EXPECT_TRUE(excluded->excluded);
  EXPECT_EQ(excluded->log_file_count, 0u);  // the listing skips excluded paths
  // The cfg folder lies outside HOME, so no '~' shortening applies.
  EXPECT_EQ(excluded->display_path, excluded->path);

  // Most files first, the watched one last of all.
  EXPECT_EQ(mine.front().path, tmp.file("home/.local/state/busy/logs"));
  EXPECT_EQ(mine.front().log_file_count, 12u);
  // This checks all.back(), not mine.back(): watched entries sort after every unwatched one, the
  // machine's own included.
  EXPECT_EQ(all.back().path, watched->path);

  auto events = capture.events();
  // Exactly one event is logged, and it carries the count of all locations, not only those in the
  // temporary tree.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Debug);
  EXPECT_EQ(events[0].target, kLogTarget);
  EXPECT_EQ(events[0].message, "log location discovery complete");
  EXPECT_EQ(events[0].fields, (std::vector<std::pair<std::string, std::string>>{{"locations", std::to_string(all.size())}}));
}

TEST(LogLocationDiscovery, TheSameFolderTwiceIsOneLocation) {
  TempDir tmp;
  tmp.write("apps/vendor/logs/a.log", "x");
  ScopedEnv home_env("HOME", tmp.file("home"));
  // Data, state and config all name the same folder, the last with a trailing slash. The three
  // finds must merge into one location.
  ScopedEnv data("XDG_DATA_HOME", tmp.file("apps"));
  ScopedEnv state("XDG_STATE_HOME", tmp.file("apps"));
  ScopedEnv config("XDG_CONFIG_HOME", tmp.file("apps") + "/");
  std::vector<DiscoveredLocation> mine = inside(run_log_location_discovery(AppSettings{}), tmp.str());
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].path, tmp.file("apps/vendor/logs"));
}
#else
TEST(LogLocationDiscovery, FindsLogsFoldersBelowTheApplicationDataFolders) {
  TempDir tmp;
  tmp.write("win\\Logs\\CBS\\CBS.log", "x");
  tmp.write("win\\Logs\\setup.log", "x");
  tmp.write("local\\Vendor\\Logs\\a.log", "x");
  tmp.write("roaming\\Other\\logs\\b.log", "x");
  tmp.write("roaming\\Other\\logs\\c.log", "x");
  ScopedEnv windir("WINDIR", tmp.file("win"));
  ScopedEnv local("LOCALAPPDATA", tmp.file("local"));
  ScopedEnv roaming("APPDATA", tmp.file("roaming"));
  ScopedEnv program("ProgramData", tmp.file("missing"));

  AppSettings settings;
  // The second watched path is given already in key form, so matching must compare keys.
  settings.file_log_paths = {tmp.file("win\\Logs\\CBS\\CBS.log"), location_key(tmp.file("win\\Logs"))};
  std::vector<DiscoveredLocation> mine = inside(run_log_location_discovery(settings), tmp.str());
  std::vector<std::string> paths;
  for (const auto& l : mine) paths.push_back(l.path + (l.already_watched ? " watched" : ""));
  // roaming holds two files and sorts before local's one. The reported path carries the lowercase
  // 'logs' although the folder was created as 'Logs'. The missing ProgramData root and the absent
  // DISM and Panther folders add nothing, and both watched entries come last.
  EXPECT_EQ(paths, (std::vector<std::string>{tmp.file("roaming\\Other\\logs"), tmp.file("local\\Vendor\\logs"),
                                             tmp.file("win\\Logs") + " watched",
                                             tmp.file("win\\Logs\\CBS\\CBS.log") + " watched"}));
}
#endif

}  // namespace
}  // namespace mervane_lib::collectors::discover
