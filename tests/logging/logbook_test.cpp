/*
 * Tests a Logbook that stores each entry as an activity_log row in mervane.db, under a directory
 * it gets from a callback. It also keeps a bounded in-memory buffer of recent entries and appends
 * WARN and ERROR lines, but not INFO or DEBUG, to mervane.log, rotating that file to mervane.log.0
 * at a size limit. The fixture gives each Logbook a TempDir and a fixed clock, so expected lines
 * are exact; table_rows reads the table back through a separate connection. Further tests cover a
 * database locked by another connection, pruning by age, recording from many threads, and the
 * LogbookSink that turns structured log events into entries.
 */
#include "logging/logbook.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "logging/log.h"
#include "logging/logbook_sink.h"
#include "platform/datetime.h"
#include "sqlite/database.h"
#include "support/temp_dir.h"

namespace mervane_lib::logging {
namespace {

namespace fs = std::filesystem;

// This is the default clock value, and every expected line and timestamp is built from it. It is
// 25 characters long, which the byte counts of the rotation tests rely on.
constexpr const char* kTs = "2024-03-01T10:15:30+00:00";

// Reads the file as raw bytes, so sizes and line endings are compared unchanged.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// fields is optional because the column holds NULL for an entry recorded without fields, as
// rows[2] below shows.
struct Row {
  std::int64_t id;
  std::string ts, level, target, message;
  std::optional<std::string> fields;
};

// Opens its own connection to mervane.db in dir and returns every row in id order. It uses EXPECT
// rather than ASSERT because gtest's ASSERT macros only work in functions returning void.
std::vector<Row> table_rows(const std::string& dir) {
  auto db = sqlite::Database::open_read_write_create((fs::path(dir) / "mervane.db").string());
  EXPECT_TRUE(db.ok());
  std::vector<Row> rows;
  auto stmt = db->prepare("SELECT id, ts, level, target, message, fields FROM activity_log ORDER BY id");
  EXPECT_TRUE(stmt.ok());
  while (true) {
    auto more = stmt->step();
    // step() yields whether a row is available. Either a failure or the end of the result stops
    // the loop.
    if (!more.ok() || !*more) break;
    rows.push_back({*stmt->get<std::int64_t>(0), *stmt->get<std::string>(1), *stmt->get<std::string>(2),
                    *stmt->get<std::string>(3), *stmt->get<std::string>(4), *stmt->get<std::optional<std::string>>(5)});
  }
  return rows;
}

// make() builds a Logbook over dir_ with a clock fixed at kTs by default; tests that need other
// timestamps pass their own clock.
class LogbookTest : public ::testing::Test {
protected:
  std::unique_ptr<Logbook> make(Logbook::NowFn now = [] { return std::string(kTs); }) {
    // The directory callback captures this, so each Logbook made here needs the fixture and its
    // dir_ to outlive it.
    return std::make_unique<Logbook>([this] { return dir_.str(); }, std::move(now));
  }
  std::string log_path() const { return dir_.file("mervane.log"); }

  test_support::TempDir dir_{"mervane-logbook-"};
};

// Four entries at four levels all reach the table and the buffer with matching ids. The file gets
// only the WARN line, with its fields, and the ERROR line.
TEST_F(LogbookTest, EntriesGoToTableBufferAndOnlyWarningsToTheFile) {
  auto book = make();
  book->record("INFO", "mervane_lib::agent", "scan complete", std::nullopt);
  book->record("WARN", "mervane_lib::collectors::latency", "latency probes failed", R"({"failed":1,"total":3})");
  book->record("ERROR", "mervane_lib::playbooks", "playbooks load failed", std::nullopt);
  book->record("DEBUG", "mervane_lib::store", "open", std::nullopt);

  // Each file line is ts, level, target and a colon, then the message, then the fields JSON after
  // a space when there are any.
  EXPECT_EQ(read_file(log_path()),
            std::string(kTs) + " WARN mervane_lib::collectors::latency: latency probes failed {\"failed\":1,\"total\":3}\n" +
                kTs + " ERROR mervane_lib::playbooks: playbooks load failed\n");
  const auto rows = table_rows(dir_.str());
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].level, "INFO");
  EXPECT_EQ(rows[1].fields, R"({"failed":1,"total":3})");
  EXPECT_EQ(rows[2].fields, std::nullopt);
  // Buffered entries carry the ids their rows received, which are compared pairwise with the rows
  // read back.
  const auto entries = book->buffered_entries();
  ASSERT_EQ(entries.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(entries[i].id, rows[i].id);
    EXPECT_EQ(entries[i].message, rows[i].message);
    EXPECT_EQ(entries[i].ts, kTs);
  }
  // serialize() emits the fields JSON as an escaped string member, not as a nested object; id 2
  // belongs to the second entry recorded.
  EXPECT_EQ(entries[1].serialize(),
            R"({"id":2,"ts":"2024-03-01T10:15:30+00:00","level":"WARN","target":"mervane_lib::collectors::latency",)"
            R"("message":"latency probes failed","fields":"{\"failed\":1,\"total\":3}"})");
}

// Rotation is decided before writing. If a line would take the file past kActivityLogFileLimit,
// the current file is first moved to mervane.log.0, over the older generation, and the line then
// starts a fresh file.
TEST_F(LogbookTest, RotatesWhenALineWouldPassFiveMebibytes) {
  // Each line: ts (25) + " WARN t: " (9) + message + "\n".
  const std::string ten_bytes_line_msg = "";  // 25 + 9 + 0 + 1 = 35 bytes
  // size_before is what mervane.log is resized to before one 35-byte line is written. At limit -
  // 35 the file ends exactly at the limit and stays; at limit - 34 it would end one byte past the
  // limit, so it rotates.
  struct Case {
    std::uint64_t size_before;
    bool rotates;
  } cases[] = {
      {kActivityLogFileLimit - 35, false},  // reaches exactly 5 MiB: still appended
      {kActivityLogFileLimit - 34, true},
  };
  for (const auto& c : cases) {
    test_support::TempDir dir("mervane-rotate-");
    // The planted older generation lets the non-rotating case show it untouched and the rotating
    // case show it overwritten.
    dir.write("mervane.log.0", "older generation\n");
    {
      std::ofstream f(dir.file("mervane.log"), std::ios::binary);
      f << "first\n";
    }
    // resize_file pads the file with zero bytes, reaching the exact size without writing megabytes
    // of lines.
    fs::resize_file(dir.file("mervane.log"), c.size_before);
    Logbook book([&] { return dir.str(); }, [] { return std::string(kTs); });
    book.record("WARN", "t", ten_bytes_line_msg, std::nullopt);
    const std::string line = std::string(kTs) + " WARN t: \n";
    ASSERT_EQ(line.size(), 35u);
    if (c.rotates) {
      EXPECT_EQ(read_file(dir.file("mervane.log")), line);
      // After rotating, .0 holds exactly the previous file, size_before bytes, and the new file
      // holds only the line.
      EXPECT_EQ(fs::file_size(dir.file("mervane.log.0")), c.size_before);
    } else {
      EXPECT_EQ(fs::file_size(dir.file("mervane.log")), kActivityLogFileLimit);
      EXPECT_EQ(read_file(dir.file("mervane.log.0")), "older generation\n");
    }
  }
}

// The first record's rotation fails, so its line is appended and the file reaches limit - 34 + 35
// = limit + 1. Once the folder is gone, the next record still counts that size as over the limit,
// so it rotates and moves all limit + 1 bytes to .0.
TEST_F(LogbookTest, AFailedRotationKeepsCountingTheOldFile) {
  // A folder in the way of mervane.log.0 makes the rename fail: the reopened file still holds
  // its old lines, and its real length stays counted, so the next line tries again.
  dir_.write("mervane.log.0/keep", "x");
  {
    // This creates an empty mervane.log so that resize_file has a file to extend.
    std::ofstream f(log_path(), std::ios::binary);
  }
  fs::resize_file(log_path(), kActivityLogFileLimit - 34);
  auto book = make();
  book->record("WARN", "t", "", std::nullopt);
  EXPECT_EQ(fs::file_size(log_path()), kActivityLogFileLimit + 1);
  fs::remove_all(dir_.path() / "mervane.log.0");
  book->record("WARN", "t", "", std::nullopt);
  EXPECT_EQ(read_file(log_path()), std::string(kTs) + " WARN t: \n");
  EXPECT_EQ(fs::file_size(dir_.file("mervane.log.0")), kActivityLogFileLimit + 1);
}

// With a folder blocking the database, the Logbook numbers buffered entries 1, 2, 3 itself, and
// the file still gets the WARN and ERROR lines.
TEST_F(LogbookTest, WithoutADatabaseEntriesGetFallbackIds) {
  fs::create_directories(dir_.path() / "mervane.db");  // a folder where the database should be
  auto book = make();
  book->record("INFO", "a", "one", std::nullopt);
  book->record("WARN", "a", "two", std::nullopt);
  book->record("ERROR", "a", "three", std::nullopt);
  const auto entries = book->buffered_entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].id, 1);
  EXPECT_EQ(entries[1].id, 2);
  EXPECT_EQ(entries[2].id, 3);
  EXPECT_EQ(read_file(log_path()), std::string(kTs) + " WARN a: two\n" + kTs + " ERROR a: three\n");
}

// Another process holding the database's write lock, as a connection of the test's own.
class LockHolder {
public:
  // BEGIN IMMEDIATE takes SQLite's write lock on this second connection, so the Logbook's writes
  // find the database busy until release().
  explicit LockHolder(const std::string& dir) {
    auto db = sqlite::Database::open_read_write_create((fs::path(dir) / "mervane.db").string());
    EXPECT_TRUE(db.ok());
    db_.emplace(std::move(*db));
    EXPECT_TRUE(db_->execute_batch("BEGIN IMMEDIATE;").ok());
  }
  // db_ is reset after the rollback, so later calls, including the destructor's, do nothing.
  void release() {
    if (db_) {
      EXPECT_TRUE(db_->execute_batch("ROLLBACK;").ok());
    }
    db_.reset();
  }
  ~LockHolder() { release(); }

private:
  std::optional<sqlite::Database> db_;
};

// Each case records entries while another connection holds the write lock, may release the lock
// and record one more entry, then calls close_database(). Held entries are stored in order once
// the lock is free. If the lock outlasts close_database, they are given up and a WARN line counts
// them. At most 2000 are held: of 2005, the first 2000 are stored and 5 are reported, or all 2005
// are reported if none can be stored.
TEST_F(LogbookTest, EntriesTheDatabaseIsLockedForAreHeldUntilItLetsThemIn) {
  // This is the prefix of the given-up line; each case appends its count and the closing brace.
  const std::string dropped_line = std::string(kTs) +
                                   " WARN mervane_lib::logging: activity log entries not stored: the database "
                                   "stayed locked {\"count\":";
  struct Case {
    const char* name;
    int while_locked;        // entries recorded while another connection holds the write lock
    bool release;            // the lock is let go before the command is done
    bool one_more;           // and an entry recorded after that
    std::uint64_t given_up;  // the count in mervane.log, 0 for no line
  } cases[] = {
      {"written by the next entry", 3, true, true, 0},
      {"written when the command is done", 3, true, false, 0},
      {"given up when the lock outlasts the command", 3, false, false, 3},
      {"beyond the room of 2000", 2005, true, true, 5},
      {"given up with those beyond the room", 2005, false, false, 2005},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir("mervane-held-");
    // A short busy time-out: the cases that keep the lock need not wait long at the end.
    Logbook book([&] { return dir.str(); }, [] { return std::string(kTs); }, std::chrono::milliseconds(50));
    LockHolder holder(dir.str());
    for (int i = 0; i < c.while_locked; ++i)
      book.record(i == 1 ? "WARN" : "INFO", "t", "held " + std::to_string(i), std::nullopt);
    EXPECT_EQ(read_file(dir.file("mervane.log")), std::string(kTs) + " WARN t: held 1\n");  // at once
    if (c.release) holder.release();
    if (c.one_more) book.record("INFO", "t", "after", std::nullopt);
    // close_database makes a last attempt at the held entries. The 50 ms busy time-out lets it
    // give up quickly when the lock is still held.
    book.close_database();
    // Releasing again lets table_rows read the database; when the lock was already released, this
    // does nothing.
    holder.release();

    // In order, the held ones first; none when the lock outlasted the command.
    std::vector<std::string> expected;
    if (c.release) {
      // Only the first 2000 held entries fit, so the entries beyond them are the ones dropped.
      for (int i = 0; i < std::min(c.while_locked, 2000); ++i) expected.push_back("held " + std::to_string(i));
      if (c.one_more) expected.push_back("after");
    }
    const auto rows = table_rows(dir.str());
    std::vector<std::string> stored;
    for (const auto& r : rows) stored.push_back(r.message);
    EXPECT_EQ(stored, expected);
    const std::string file = read_file(dir.file("mervane.log"));
    if (c.given_up == 0) {
      EXPECT_EQ(file.find("not stored"), std::string::npos) << file;
    } else {
      // The count ends the JSON object, and the leading newline shows that the given-up message
      // starts a line of its own.
      EXPECT_NE(file.find("\n" + dropped_line + std::to_string(c.given_up) + "}\n"), std::string::npos) << file;
    }
    // A buffered entry that was stored has its row id.
    std::map<std::string, std::int64_t> row_ids;
    for (const auto& r : rows) row_ids[r.message] = r.id;
    // Buffered entries without a row, given up or beyond the room, are skipped. A stored entry
    // must carry the id its row received.
    for (const auto& e : book.buffered_entries()) {
      if (auto found = row_ids.find(e.message); found != row_ids.end()) {
        EXPECT_EQ(e.id, found->second) << e.message;
      }
    }
  }
}

// With a 30-second busy time-out, close_database blocks until the other thread lets the lock go
// after about 200 ms, then stores the held entry.
TEST_F(LogbookTest, HeldEntriesWaitForTheLockWhenTheCommandIsDone) {
  Logbook book([this] { return dir_.str(); }, [] { return std::string(kTs); }, std::chrono::seconds(30));
  LockHolder holder(dir_.str());
  book.record("INFO", "t", "held", std::nullopt);
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    holder.release();
  });
  book.close_database();  // waits for the lock, not longer
  later.join();
  const auto rows = table_rows(dir_.str());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].message, "held");
  book.record("INFO", "t", "after closing", std::nullopt);
  // Once the database is closed, records no longer reach the table, so the count stays at one.
  EXPECT_EQ(table_rows(dir_.str()).size(), 1u);
}

// Recording 2001 entries into a buffer of kLogbookBufferEntries leaves entries 2 to 2001: the
// oldest entry is dropped first.
TEST_F(LogbookTest, BufferKeepsTheLast2000) {
  fs::create_directories(dir_.path() / "mervane.db");  // no database: the buffer alone is the point
  auto book = make();
  for (int i = 1; i <= 2001; ++i) book->record("DEBUG", "t", std::to_string(i), std::nullopt);
  const auto entries = book->buffered_entries();
  ASSERT_EQ(entries.size(), kLogbookBufferEntries);
  EXPECT_EQ(entries.front().message, "2");
  EXPECT_EQ(entries.back().message, "2001");
}

// The four times are 30 days ago, 7 days plus 60 s ago, 7 days less 60 s ago, and now. prune(0)
// leaves all four rows, while prune(7) keeps only the last two, whose first row has times[2].
TEST_F(LogbookTest, PruneDeletesOnlyEntriesOlderThanTheRetention) {
  const platform::Instant now = platform::now_utc();
  auto at = [&](std::int64_t days_ago, std::int64_t seconds) {
    // Subtracts whole days from the current second, then adds seconds, so a negative value moves
    // further into the past.
    return platform::format_rfc3339_utc({now.seconds - days_ago * platform::kSecondsPerDay + seconds, 0}).str();
  };
  std::vector<std::string> times = {at(30, 0), at(7, -60), at(7, 60), at(0, 0)};
  std::size_t next = 0;
  // The clock hands out the prepared times in order, one per record call, so the rows' ts values
  // follow times.
  auto book = make([&] { return times[next++]; });
  for (std::size_t i = 0; i < times.size(); ++i) book->record("INFO", "t", "m", std::nullopt);

  book->prune(0);
  EXPECT_EQ(table_rows(dir_.str()).size(), 4u);
  book->prune(7);
  const auto rows = table_rows(dir_.str());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].ts, times[2]);
  // A retention reaching before year 0 deletes nothing and does not fail.
  book->prune(4'000'000'000u);
  EXPECT_EQ(table_rows(dir_.str()).size(), 2u);
}

// 8 threads × 30 entries gives 240, and t*1000+i keeps every message distinct. A set of 240
// messages therefore shows each was stored once, and the buffer and the 240 file lines show that
// nothing was lost or doubled.
TEST_F(LogbookTest, EightThreadsStoreEveryEntryOnce) {
  auto book = make();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 30; ++i) book->record("WARN", "t", std::to_string(t * 1000 + i), std::nullopt);
    });
  for (auto& th : threads) th.join();
  const auto rows = table_rows(dir_.str());
  ASSERT_EQ(rows.size(), 240u);
  std::set<std::string> messages;
  for (const auto& r : rows) messages.insert(r.message);
  EXPECT_EQ(messages.size(), 240u);
  EXPECT_EQ(book->buffered_entries().size(), 240u);
  std::istringstream file(read_file(log_path()));
  std::size_t lines = 0;
  for (std::string line; std::getline(file, line);) ++lines;
  EXPECT_EQ(lines, 240u);
}

// While LogbookSink records, the clock raises a warn() of its own. Only the three events raised by
// the test become entries, so the events raised during recording are dropped instead of recursing.
TEST_F(LogbookTest, SinkCollectsFieldsAndDropsEventsRaisedWhileRecording) {
  // The clock raises an event of its own each time: it arrives while the sink is recording.
  auto book = make([] {
    warn("mervane_lib::inner", "raised inside record");
    return std::string(kTs);
  });
  std::vector<std::pair<Filter, std::unique_ptr<Sink>>> sinks;
  // The filter "trace" lets events at every level reach the sink.
  sinks.emplace_back(Filter::parse("trace"), std::make_unique<LogbookSink>([&]() -> Logbook& { return *book; }));
  replace_sinks_for_testing(std::move(sinks));
  warn("mervane_lib::collectors::latency", "latency probes failed", {{"total", 3}, {"failed", 1}});
  // A string "message" field replaces the message and leaves fields. The rest are sorted by key:
  // booleans and integers stay JSON values, while the double 0.5 becomes the string "0.5".
  info("mervane_lib::x", "ignored", {{"message", "replaced"}, {"ok", true}, {"ratio", 0.5}, {"n", -2}});
  // A non-string "message" field stays in fields, and the message stays empty.
  debug("mervane_lib::x", "", {{"message", std::uint64_t{7}}});
  // An empty list removes the sink, so later events no longer reach the sink that refers to this
  // test's book.
  replace_sinks_for_testing({});

  const auto entries = book->buffered_entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].message, "latency probes failed");
  EXPECT_EQ(entries[0].fields, R"({"failed":1,"total":3})");
  EXPECT_EQ(entries[1].message, "replaced");
  EXPECT_EQ(entries[1].fields, R"({"n":-2,"ok":true,"ratio":"0.5"})");
  EXPECT_EQ(entries[2].message, "");
  EXPECT_EQ(entries[2].fields, R"({"message":7})");
  // Only the test's WARN reaches the file; the warnings raised by the clock appear nowhere.
  EXPECT_EQ(read_file(log_path()),
            std::string(kTs) + " WARN mervane_lib::collectors::latency: latency probes failed {\"failed\":1,\"total\":3}\n");
}

TEST_F(LogbookTest, MessagesWithLineBreaksAndBadBytesStayOneLine) {
  auto book = make();
  std::vector<std::pair<Filter, std::unique_ptr<Sink>>> sinks;
  sinks.emplace_back(Filter::parse("trace"), std::make_unique<LogbookSink>([&]() -> Logbook& { return *book; }));
  replace_sinks_for_testing(std::move(sinks));
  warn("t", "a\nb", {{"path", "C:\\x\n\"y\"\x01\xFF"}});
  replace_sinks_for_testing({});
  EXPECT_EQ(read_file(log_path()),
            std::string(kTs) + " WARN t: a\\nb {\"path\":\"C:\\\\x\\n\\\"y\\\"\\u0001\xEF\xBF\xBD\"}\n");
}

}  // namespace
}  // namespace mervane_lib::logging
