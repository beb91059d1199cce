#include "collectors/filelog/collector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "collectors/filelog/log_walker.h"
#include "engine/collector_positions.h"
#include "playbooks/loader.h"
#include "sqlite/database.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace mervane_lib::collectors::filelog {
namespace {

namespace fs = std::filesystem;

class FileCollector : public ::testing::Test {
protected:
  void SetUp() override {
    auto store = store::Store::open(tmp_.file("data/mervane.db"));
    ASSERT_TRUE(store.ok()) << store.error().to_string();
    store_.emplace(std::move(*store));
  }
  std::string log(const std::string& name, const std::string& text) { return tmp_.write("logs/" + name, text); }
  void append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
  }
  // The findings of one pass, each file's cursor move stored as the scan pass stores it.
  // `reached` is called as the pass reaches each watched text, before it reads the text's cursor.
  std::vector<Finding> pass(const std::vector<std::string>& watched, const std::vector<std::string>& excluded = {},
                            const std::function<void(const std::string&)>& reached = {}) {
    std::vector<Finding> found;
    auto cursors = engine::file_cursor_reader(*store_);
    auto read_cursor = [&](const std::string& path) {
      if (reached) reached(path);
      return cursors(path);
    };
    for (auto& batch : collect_file_log_findings(read_cursor, watched, excluded, playbooks::process_playbook_source(),
                                                  engine::stored_cursor_lister(*store_))) {
      EXPECT_TRUE(engine::store_file_cursor(*store_, batch).ok());
      for (auto& f : batch.findings) found.push_back(std::move(f));
    }
    return found;
  }
  std::int64_t cursor(const std::string& path) {
    auto c = store_->get_file_cursor(path);
    return c.ok() && *c ? (*c)->offset : -1;
  }

  test_support::TempDir tmp_;
  std::optional<store::Store> store_;
};

TEST_F(FileCollector, FirstPassMeasuresThenAppendedLinesCount) {
  std::string old;
  for (int i = 0; i < 1000; ++i) old += "ERROR: old failure " + std::to_string(i) + "\n";
  const std::string path = log("app.log", old);
  EXPECT_TRUE(pass({path}).empty());
  EXPECT_EQ(cursor(path), static_cast<std::int64_t>(old.size()));

  append(path, "ERROR: quota exceeded for user 1001\nplain\nERROR: quota exceeded for user 7\r\n");
  auto found = pass({path});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].ingest_offset, old.size() + 36 + 6);
  EXPECT_EQ(found[0].source, "filelog:" + path);
  EXPECT_TRUE(found[0].triage_candidate);
  EXPECT_EQ(cursor(path), static_cast<std::int64_t>(fs::file_size(path)));
  EXPECT_TRUE(pass({path}).empty());  // nothing new
}

TEST_F(FileCollector, SkippedFilesKeepNoCursor) {
  std::string binary = "text";
  binary += '\0';
  binary += " ERROR after a nul";
  const std::string bin = log("binary.log", binary);
  const std::string excluded_dir = tmp_.str() + "/logs/excluded";
  const std::string hidden = tmp_.write("logs/excluded/x.log", "ERROR\n");
  test_support::LogCapture logs("mervane_lib::collectors::filelog=debug");
  EXPECT_TRUE(pass({bin, hidden}, {excluded_dir}).empty());
  EXPECT_EQ(cursor(bin), -1);
  EXPECT_EQ(cursor(hidden), -1);
  EXPECT_TRUE(logs.events().empty());  // skipped without a message
}

// A watched path text holding a NUL character names no file, not the file of the text before it:
// like a missing file it is passed over without a message, and no cursor is kept for it.
TEST_F(FileCollector, WatchedPathHoldingNulNamesNoFile) {
  const std::string cbs = log("CBS/CBS.log", "start\n");
  const std::string nul("\0", 1);
  struct Case {
    const char* what;
    std::string watched;
  } cases[] = {
      {"a file", cbs + nul + ".ignored"},
      {"a folder", tmp_.str() + "/logs/CBS" + nul + ".ignored"},
  };
  for (const Case& c : cases) {
    test_support::LogCapture logs("mervane_lib::collectors::filelog=debug");
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(pass({c.watched}).empty()) << c.what;
      append(cbs, "ERROR: corrupt store\nERROR: corrupt store\n");
    }
    EXPECT_EQ(cursor(c.watched), -1) << c.what;
    EXPECT_EQ(cursor(cbs), -1) << c.what;
    EXPECT_TRUE(logs.events().empty()) << c.what;
  }
  // The file itself is read as ever.
  EXPECT_TRUE(pass({cbs}).empty());
  append(cbs, "ERROR: corrupt store\n");
  EXPECT_EQ(pass({cbs}).size(), 1u);
}

TEST_F(FileCollector, OversizedFileIsNeverRead) {
  const std::string path = log("big.log", "");
  { std::ofstream(path, std::ios::binary) << std::string(600, 'x') << "\nERROR past the probe\n"; }
  fs::resize_file(path, kMaxLogFileBytes + 1);  // sparse: zeros only after the first 512 bytes
  EXPECT_TRUE(pass({path}).empty());
  EXPECT_EQ(cursor(path), -1);
}

TEST_F(FileCollector, TruncatedFileStartsAgainFromItsNewSize) {
  const std::string path = log("app.log", std::string(1000, 'x') + "\n");
  pass({path});
  ASSERT_TRUE(store_->upsert_issue("log:file:app.log:abc", "t", "s", Severity::info, Category::updates, {}, "e",
                                   "filelog:" + path, std::nullopt, 900u).ok());
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << "fatal: new small file\n"; }
  EXPECT_TRUE(pass({path}).empty());
  EXPECT_EQ(cursor(path), 22);
  auto db = sqlite::Database::open_read_write_create(tmp_.file("data/mervane.db"));
  auto offsets = db->prepare("SELECT last_ingest_offset FROM issues");
  ASSERT_TRUE(offsets.ok() && *offsets->step());
  EXPECT_FALSE(offsets->get<std::optional<std::int64_t>>(0)->has_value());
}

TEST_F(FileCollector, InvalidUtf8IsReadOnWithReplacementCharacters) {
  const std::string path = log("app.log", "start\n");
  pass({path});
  append(path, "fatal \xff broken 1\nfatal \xff broken 2\n");
  auto found = pass({path});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].evidence.ends_with("fatal \xEF\xBF\xBD broken 2")) << found[0].evidence;
  EXPECT_EQ(found[0].ingest_offset, 6u + 17);
  append(path, "fatal \xff broken 3\nfatal \xff broken 4\n");
  EXPECT_EQ(pass({path}).size(), 1u);  // later passes go on reading
}

// Appended text longer than the read buffer, with a concerning line across each buffer edge
// (its trigger word split by it) and a 1 MiB line without a line feed at the end.
TEST_F(FileCollector, LinesAcrossReadBufferEdgesKeepTheirOffsets) {
  const std::string path = log("app.log", "start\n");
  pass({path});
  std::string text;
  std::vector<std::uint64_t> offsets;
  for (int edge = 1; edge <= 2; ++edge) {
    const std::size_t line_start = edge * kReadBufferBytes - 7;  // read as "disk FA", then "TAL"
    text += std::string(line_start - text.size() - 1, 'x') + "\n";
    offsets.push_back(6 + text.size());
    text += "disk FATAL " + std::to_string(edge) + "\n";
  }
  text += std::string(1u << 20, 'y') + " fatal";
  append(path, text);
  auto found = pass({path});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].ingest_offset, offsets[1]);
  EXPECT_TRUE(found[0].evidence.ends_with("\n\ndisk FATAL 2"));
  EXPECT_EQ(cursor(path), static_cast<std::int64_t>(6 + text.size()));
}

TEST_F(FileCollector, StopsStartingFilesPast24Findings) {
  std::vector<std::string> files;
  std::string burst;
  for (char c = 'a'; c < 'a' + 5; ++c) burst += std::string("fatal module ") + c + c + "\nfatal module " + c + c + "\n";
  for (int i = 0; i < 7; ++i) files.push_back(log("f" + std::to_string(i) + ".log", ""));
  pass(files);
  for (const auto& f : files) append(f, burst);
  auto found = pass(files);
  EXPECT_EQ(found.size(), 25u);  // five files of five; the sixth is not started
  EXPECT_EQ(cursor(files[5]), 0);
  EXPECT_EQ(cursor(files[4]), static_cast<std::int64_t>(burst.size()));
}

// A file's cursor is read when the collector reaches the file, past the checks that pass a file
// over without a message; a failed read skips that file alone, with its line.
TEST_F(FileCollector, CursorIsReadPerFileAndAFailedReadSkipsTheFile) {
  std::string binary = "text";
  binary += '\0';
  const std::string bin = log("binary.log", binary);
  const std::string failing = log("failing.log", "start\nERROR: disk one\n");
  const std::string good = log("good.log", "start\nERROR: quota exceeded for user 1001\nERROR: quota exceeded for user 7\n");
  std::vector<std::string> asked;
  auto read_cursor = [&](const std::string& path) -> Result<std::optional<StoredCursor>> {
    asked.push_back(path);
    if (path == failing) return Error("cursor unreadable");
    return std::optional<StoredCursor>({6, std::nullopt});
  };
  test_support::LogCapture logs("mervane_lib::collectors::filelog=debug");
  auto batches = collect_file_log_findings(read_cursor, {bin, failing, good}, {}, playbooks::PlaybookSource());
  EXPECT_EQ(asked, (std::vector<std::string>{failing, good}));
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].path, good);
  EXPECT_EQ(batches[0].findings.size(), 1u);
  EXPECT_EQ(batches[0].cursors,
            (std::vector<CursorMove>{{good, static_cast<std::int64_t>(fs::file_size(good)), std::nullopt}}));
  const auto events = logs.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Debug);
  EXPECT_EQ(events[0].message, "file log skip " + failing + ": cursor unreadable");
}

// A name moved to another file between the pass's grouping of the names and its reading of
// them: the file the names were grouped by is not read under it, and no name gets the other
// file's offset, so the next passes read neither file's lines twice.
TEST_F(FileCollector, NameMovedToAnotherFileDuringThePassMovesNoCursor) {
  for (const bool link_first : {true, false}) {
    SCOPED_TRACE(link_first ? "the link first" : "the file first");
    const std::string folder = link_first ? "first" : "second";
    const std::string other = log(folder + "/other.log", "start\n");
    const std::string day1 = log(folder + "/day1.log", "start\n");
    const std::string current = tmp_.str() + "/logs/" + folder + "/current.log";
    std::error_code no_links;
    fs::create_symlink("day1.log", current, no_links);
    if (no_links) GTEST_SKIP() << "no symbolic links here: " << no_links.message();
    const std::vector<std::string> watched =
        link_first ? std::vector<std::string>{other, current, day1} : std::vector<std::string>{other, day1, current};
    pass(watched);
    append(day1, "ERROR: disk 1 failed\nERROR: disk 2 failed\n");
    ASSERT_EQ(pass(watched).size(), 1u);
    const std::int64_t day1_end = cursor(day1);

    log(folder + "/day2.log", "new day\n");
    append(day1, "ERROR: disk 3 failed\nERROR: disk 4 failed\n");
    auto relink = [&](const std::string& reached) {
      if (reached != other) return;
      fs::remove(current);
      fs::create_symlink("day2.log", current);
    };
    test_support::LogCapture logs("mervane_lib::collectors::filelog=debug");
    EXPECT_TRUE(pass(watched, {}, relink).empty());
    EXPECT_EQ(cursor(day1), day1_end);
    const auto events = logs.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "file log skip " + (link_first ? current : day1) + ": replaced while it was read");

    EXPECT_EQ(pass(watched).size(), 1u);  // day1's new lines, once
    EXPECT_EQ(cursor(day1), static_cast<std::int64_t>(fs::file_size(day1)));
    EXPECT_EQ(cursor(current), 8);
    EXPECT_TRUE(pass(watched).empty());
  }
}

}  // namespace
}  // namespace mervane_lib::collectors::filelog
