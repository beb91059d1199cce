/*
 * Exercises log-file discovery from log_walker.h on real temporary folders. The tests cover which
 * names count as logs, which folders and files a walk skips, how deep it goes, where it stops, and
 * the order and duplicates of its results. A fixture creates files under a fresh root and turns
 * results into sorted root-relative names, so most checks ignore listing order. The tests built
 * only off Windows cover symbolic links, names that are not UTF-8, the debug line for an
 * unlistable folder and a listing's error text.
 */
#include "collectors/filelog/log_walker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace mervane_lib::collectors::filelog {
namespace {

namespace fs = std::filesystem;

class LogWalkerTest : public ::testing::Test {
protected:

  std::string path(const std::string& relative) const { return (root_ / fs::path(relative)).string(); }

  // Parent folders are created first; the default size 0 leaves an empty file.
  std::string touch(const std::string& relative, std::uintmax_t size = 0) {
    const fs::path p = root_ / fs::path(relative);
    fs::create_directories(p.parent_path());
    std::ofstream(p).put('x');
    // A sparse file of the wanted size costs no disk.
    fs::resize_file(p, size);
    return p.string();
  }

  // Sorting makes comparisons independent of listing order; duplicates are kept, which the
  // double-watch tests rely on.
  std::vector<std::string> names_of(const std::vector<std::string>& files) const {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(fs::path(f).lexically_relative(root_).generic_string());
    std::sort(out.begin(), out.end());
    return out;
  }

  test_support::TempDir dir_{"mervane-walker-"};
  const fs::path root_ = dir_.path();
};

using Names = std::vector<std::string>;

// Accepted here are a .log extension in any case, a .log.0 suffix, the name "messages" in either
// case, and .txt or .out names containing "log". "worker.log.1", "messages.1" and a bare "log" are
// still rejected.
TEST(LogWalker, LogFileNames) {
  for (const char* yes : {"app.LOG", "messages", "Messages", "trace.log.0", "build-log.txt", "x.Log", "catalog.out",
                          "LOGS.TXT", "a.b.log"})
    EXPECT_TRUE(is_log_file_name(yes)) << yes;
  for (const char* no : {"stdout.out", "worker.log.1", "notes.txt", "readme", ".log.txt.bak", "log", "messages.1",
                         "logtxt", ".txt"})
    EXPECT_FALSE(is_log_file_name(no)) << no;
  // Only "." first: no extension; "log" appears in the name but not as a log extension.
  EXPECT_FALSE(is_log_file_name(".logtxt"));
}

// Files under Cache, TMP, node_modules, .git, temp and caches are skipped, while "cached" only
// resembles them and its file is kept.
TEST_F(LogWalkerTest, PicksLogFilesAndSkipsNamedFolders) {
  // "Messages" sits in a folder of its own: on Windows it would be the same file as "messages".
  for (const char* f : {"app.LOG", "messages", "upper/Messages", "trace.log.0", "build-log.txt", "stdout.out", "worker.log.1",
                        "notes.txt", "readme", "Cache/in-cache.log", "TMP/in-tmp.log", "node_modules/x/in-nm.log",
                        ".git/in-git.log", "temp/t.log", "caches/c.log", "cached/kept.log", "sub/deeper/d.log"})
    touch(f);
  EXPECT_EQ(names_of(list_watched_log_files({root_.string()}, {})),
            (Names{"app.LOG", "build-log.txt", "cached/kept.log", "messages", "sub/deeper/d.log", "trace.log.0",
                   "upper/Messages"}));
}

// depth4.log sits four folders below the watched root and is kept; depth5.log, five below, is not.
TEST_F(LogWalkerTest, DepthFourIsTheDeepest) {
  touch("0.log");
  touch("1/2/3/4/depth4.log");
  touch("1/2/3/4/5/depth5.log");
  EXPECT_EQ(names_of(list_watched_log_files({root_.string()}, {})), (Names{"0.log", "1/2/3/4/depth4.log"}));
  // Depth counts from the watched folder.
  EXPECT_EQ(names_of(list_watched_log_files({path("1")}, {})), (Names{"1/2/3/4/5/depth5.log", "1/2/3/4/depth4.log"}));
}

// The 230 files in "many" fill the 200-file cap, so the walk stops inside the first location and
// neither "second" nor the direct file gets a place.
TEST_F(LogWalkerTest, StopsAtTwoHundredFiles) {
  for (int i = 0; i < 230; ++i) touch("many/" + std::to_string(i / 50) + "/f" + std::to_string(i) + ".log");
  touch("second/s.log");
  const std::string direct = touch("direct.log");
  const auto files = list_watched_log_files({path("many"), path("second"), direct}, {});
  EXPECT_EQ(files.size(), 200u);
  for (const auto& f : files) EXPECT_EQ(fs::path(f).lexically_relative(root_).begin()->string(), "many") << f;

  // A directly watched file is taken while there is room.
  std::vector<std::string> room = list_watched_log_files({path("second"), direct, direct}, {});
  // Watching the same file twice yields it twice; entries are not merged.
  EXPECT_EQ(names_of(room), (Names{"direct.log", "direct.log", "second/s.log"}));
}

TEST_F(LogWalkerTest, ExcludedLocations) {
  touch("logs/app/a.log");
  touch("logs/noisy/n.log");
  touch("logs/noisy2/k.log");
  touch("logs/top.log");
  // An excluded subfolder (any letter case, either separator) is skipped; its siblings are not,
  // even one whose name only begins with the excluded name.
  const std::string excluded = path("LOGS/Noisy");
  EXPECT_EQ(names_of(list_watched_log_files({path("logs")}, {excluded})),
            (Names{"logs/app/a.log", "logs/noisy2/k.log", "logs/top.log"}));
  // A watched folder under an excluded one yields nothing; so does an excluded file.
  EXPECT_EQ(list_watched_log_files({path("logs/noisy"), path("logs/noisy/n.log")}, {path("logs")}), Names{});
  // An excluded file inside a watched folder is dropped while its siblings and subfolders stay.
  EXPECT_EQ(names_of(list_watched_log_files({path("logs")}, {path("logs/top.log")})),
            (Names{"logs/app/a.log", "logs/noisy/n.log", "logs/noisy2/k.log"}));
}

// Inside a folder the kMaxLogFileBytes limit is inclusive: exact.log is kept, while over.log and
// the 40 MiB big.log are dropped. Watched directly, big.log is returned regardless of size.
TEST_F(LogWalkerTest, LargeFilesAreLeftOutOnlyInsideFolders) {
  const std::string big = touch("big.log", 40u << 20);
  touch("exact.log", kMaxLogFileBytes);
  touch("over.log", kMaxLogFileBytes + 1);
  EXPECT_EQ(names_of(list_watched_log_files({root_.string()}, {})), (Names{"exact.log"}));
  EXPECT_EQ(names_of(list_watched_log_files({big}, {})), (Names{"big.log"}));
}

// The file is found once as a watched file and once by walking d.
TEST_F(LogWalkerTest, SameFileTwiceWhenWatchedTwice) {
  const std::string file = touch("d/app.log");
  EXPECT_EQ(names_of(list_watched_log_files({file, path("d")}, {})), (Names{"d/app.log", "d/app.log"}));
}

TEST_F(LogWalkerTest, WalksDepthFirstInTheFileSystemsOrder) {
  for (int i = 0; i < 4; ++i) touch("w/sub/s" + std::to_string(i) + ".log");
  for (int i = 0; i < 4; ++i) touch("w/t" + std::to_string(i) + ".log");
  const auto files = list_watched_log_files({path("w")}, {});
  ASSERT_EQ(files.size(), 8u);
  // The subfolder's files come as one run, wherever the listing put the subfolder.
  auto in_sub = [](const std::string& f) { return f.find("sub") != std::string::npos; };
  const auto first = std::find_if(files.begin(), files.end(), in_sub);
  // Keeps first + 4 within range before the run is checked.
  ASSERT_LE(first + 4, files.end());
  EXPECT_TRUE(std::all_of(first, first + 4, in_sub));
  // And the folder's own entries keep the listing's order.
  const auto listing = platform::list_directory(path("w"));
  ASSERT_TRUE(listing.ok());
  std::vector<std::string> listed_top, walked_top;
  for (const auto& e : *listing)
    if (e.name != "sub") listed_top.push_back(e.name);
  for (const auto& f : files)
    if (!in_sub(f)) walked_top.push_back(fs::path(f).filename().string());
  EXPECT_EQ(walked_top, listed_top);
}

// Missing, empty and whitespace-only locations add nothing and raise no failure; walk_log_folder
// from depth 0 likewise adds nothing for a missing path or a plain file.
TEST_F(LogWalkerTest, MissingAndUnlistableLocationsContributeNothing) {
  const std::string file = touch("plain.log");
  EXPECT_EQ(list_watched_log_files({path("missing"), "", "   "}, {}), Names{});
  std::vector<std::string> files;
  walk_log_folder(path("missing"), 0, files, {});
  walk_log_folder(file, 0, files, {});  // not a folder: its listing fails
  EXPECT_TRUE(files.empty());
}

#ifndef _WIN32
// Links met during a walk, to files or folders, are not taken, but a watched location that is
// itself a link is, and results keep the link's own path.
TEST_F(LogWalkerTest, SymbolicLinksInsideFoldersAreSkipped) {
  const std::string target = touch("elsewhere/target.log");
  touch("elsewhere/linked-dir/inner.log");
  touch("w/real.log");
  fs::create_symlink(target, path("w/link.log"));
  fs::create_directory_symlink(path("elsewhere/linked-dir"), path("w/dirlink"));
  EXPECT_EQ(names_of(list_watched_log_files({path("w")}, {})), (Names{"w/real.log"}));
  // A watched location that is itself a link is followed.
  fs::create_directory_symlink(path("w"), path("wlink"));
  EXPECT_EQ(names_of(list_watched_log_files({path("wlink"), path("w/link.log")}, {})),
            (Names{"w/link.log", "wlink/real.log"}));
}

// A file whose name is not valid UTF-8 is left out, yet a folder with such a name is still entered
// and its file returned.
TEST_F(LogWalkerTest, NamesThatAreNotUtf8) {
  touch("w/\xFF.log");
  touch("w/\xFE" "dir/inside.log");
  touch("w/ok.log");
  Names expected{"w/\xFE" "dir/inside.log", "w/ok.log"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_of(list_watched_log_files({path("w")}, {})), expected);
}

// Walking a plain file as a folder fails, and exactly one Debug event reports the path followed by
// the system's error text.
TEST_F(LogWalkerTest, AFolderThatCannotBeListedIsOneDebugLine) {
  test_support::LogCapture capture;
  const std::string file = touch("plain.log");
  std::vector<std::string> files;
  walk_log_folder(file, 0, files, {});

  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Debug);
  EXPECT_EQ(events[0].target, "mervane_lib::collectors::filelog");
  EXPECT_EQ(events[0].message, "skip dir " + file + ": Not a directory (os error 20)");
}

// The error text is the system message followed by the OS error number in parentheses, the form
// the walker's debug line embeds.
TEST(PlatformFiles, ListingFailureCarriesTheSystemsMessage) {
  const auto r = platform::list_directory("/nonexistent-mervane-folder/x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), "No such file or directory (os error 2)");
}
#endif

}  // namespace
}  // namespace mervane_lib::collectors::filelog
