/*
 * Tests how Store::open handles the database states it can find on disk. These are a folder that
 * does not exist yet, an issues table in its older 13-column shape, a settings row that is
 * foreign, settled or unparsable, files that are not databases, and file-log issues that still
 * lack a "LogTime:" line. Each test first builds the database through the StoreTest fixture
 * helpers (exec, raw, open, db_path, scalar_text). It then checks the result with plain SQL on a
 * separate connection, so the checks do not go through Store. The back-fill tests cover the direct
 * backfill_log_times call and the back-fill run by open, including its all-or-nothing rollback and
 * the write-lock case.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include "settings/settings_json.h"
#include "support/log_capture.h"
#include "store/store_test_support.h"

namespace mervane_lib::store {
namespace {

namespace fs = std::filesystem;
using sqlite::Database;
using testing::StoreTest;

// The issues table as it was before migration, with 13 columns. Tests create it by hand so that
// open must add the six newer columns, giving 19.
constexpr const char* kOldIssues =
    "CREATE TABLE issues (id TEXT PRIMARY KEY, fingerprint TEXT NOT NULL UNIQUE, title TEXT NOT NULL, "
    "summary TEXT NOT NULL, severity TEXT NOT NULL, category TEXT NOT NULL, occurrence_count INTEGER NOT NULL, "
    "first_seen TEXT NOT NULL, last_seen TEXT NOT NULL, acknowledged INTEGER NOT NULL DEFAULT 0, "
    "recommendations_json TEXT NOT NULL, evidence TEXT, source TEXT NOT NULL);";

// Reads the column names in declaration order, so columns added by migration come last. The table
// name goes into the statement text unquoted, so callers pass literal table names.
std::vector<std::string> column_names(Database& db, const std::string& table) {
  auto stmt = db.prepare("PRAGMA table_info(" + table + ")");
  std::vector<std::string> names;
  while (*stmt->step()) names.push_back(*stmt->get<std::string>(1));
  return names;
}

TEST_F(StoreTest, OpenCreatesFolderSchemaAndDefaultSettings) {
  // Two folder levels that do not exist yet, so open has to create the whole chain before it can
  // create the file.
  const std::string path = tmp_.file("deeper/still/mervane.db");
  auto store = Store::open(path);
  ASSERT_TRUE(store.ok()) << store.error().to_string();
  auto db = Database::open_read_write_create(path);
  // The 'sqlite_%' filter drops SQLite's own internal objects, leaving only what the store
  // created. Sorting by name makes the comparison independent of creation order.
  auto names = db->prepare("SELECT name FROM sqlite_master WHERE type IN ('table','index') AND name NOT LIKE 'sqlite_%' ORDER BY name");
  std::vector<std::string> objects;
  while (*names->step()) objects.push_back(*names->get<std::string>(0));
  EXPECT_EQ(objects, (std::vector<std::string>{"event_bookmarks", "file_log_cursors", "group_summaries",
                                               "idx_issues_severity", "idx_samples_ts", "issues", "samples",
                                               "settings"}));
  const std::vector<std::string> columns = column_names(*db, "issues");
  ASSERT_EQ(columns.size(), 19u);
  // Indexes 13 to 18 are the six columns that come after the 13 original ones, checked in order.
  EXPECT_EQ(std::vector<std::string>(columns.begin() + 13, columns.end()),
            (std::vector<std::string>{"last_ingest_offset", "triage_status", "triage_summary", "triaged_at",
                                      "triage_cost_usd", "triage_detail"}));
  auto row = store->load_settings_json();
  ASSERT_TRUE(row.ok() && row->has_value());
  // A new database gets the compact serialization of the default settings as its only settings
  // row.
  EXPECT_EQ(**row, AppSettings::defaults().serialize_compact());
#ifndef _WIN32
  // Masking with perms::all keeps only the rwx bits. The file must end up owner read/write only,
  // and the folder created for it must end up owner-only.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(tmp_.file("deeper/still")).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
}

TEST_F(StoreTest, ColumnMigrationFromTheOldShape) {
  // The old table and one row exist before any open, so the first open migrates a table that
  // already holds data.
  exec(std::string(kOldIssues) +
       "INSERT INTO issues VALUES ('a','f','t','s','warning','other',1,'x','x',0,'[]',NULL,'threshold');");
  Store store = open();
  auto db = raw();
  const auto columns = column_names(db, "issues");
  EXPECT_EQ(columns.back(), "triage_detail");
  EXPECT_EQ(columns.size(), 19u);
  auto issue = store.get_issue("a");
  ASSERT_TRUE(issue.ok() && issue->has_value());
  // A row that existed before migration reads back with triage_status "none".
  EXPECT_EQ((*issue)->triage_status, "none");
  // A second open on a table that is already migrated must not add columns again; the count stays
  // 19.
  Store again = open();
  EXPECT_EQ(column_names(db, "issues").size(), 19u);
}

TEST_F(StoreTest, SettingsRowIsNormalisedOnceAndBadRowsFailTheOpen) {
  AppSettings foreign = AppSettings::defaults();
  // The paths use the other platform's style, so they are foreign to the machine running the test.
  foreign.file_log_paths = kNativePathStyle == PathStyle::windows
                               ? std::vector<std::string>{"/var/log/syslog"}
                               : std::vector<std::string>{"C:\\Windows\\Logs"};
  {
    Store store = open();
    // save_settings stores the foreign paths as given; they are replaced only by the next open.
    ASSERT_TRUE(store.save_settings(foreign).ok());
  }
  {
    Store store = open();
    auto s = store.load_settings();
    ASSERT_TRUE(s.ok());
    // That open replaced the foreign paths with default_file_log_paths().
    EXPECT_EQ(s->file_log_paths, default_file_log_paths());
  }
  // Keep the normalised row, then open once more. A settled row is not rewritten, so its text
  // stays identical.
  const std::string settled = scalar_text("SELECT json FROM settings");
  { Store store = open(); }
  EXPECT_EQ(scalar_text("SELECT json FROM settings"), settled);

  // '{}' is valid JSON but has no required fields, so the open fails with the deserializer's
  // message for the first missing field.
  exec("UPDATE settings SET json = '{}'");
  auto failed = Store::open(db_path());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().to_string(), "missing field `start_with_windows` at line 1 column 2");
  EXPECT_EQ(scalar_text("SELECT json FROM settings"), "{}");  // left for the user to repair
}

TEST_F(StoreTest, FilesThatAreNotDatabasesFailAndStayUntouched) {
  // Two inputs: plain text padded past 5000 bytes, and the 15-byte SQLite header text with nothing
  // after it.
  const std::string garbage = "this is not a database, just some bytes\n" + std::string(5000, 'x');
  for (const std::string& bytes : {garbage, std::string("SQLite format 3", 15)}) {
    { std::ofstream(db_path(), std::ios::binary | std::ios::trunc) << bytes; }
    auto store = Store::open(db_path());
    EXPECT_FALSE(store.ok());
    std::ifstream in(db_path(), std::ios::binary);
    std::stringstream now;
    now << in.rdbuf();
    // A failed open must leave the file byte-for-byte as it was.
    EXPECT_EQ(now.str(), bytes);
  }
  fs::remove(db_path());
  // A directory sitting at the database path must also make open fail.
  fs::create_directory(db_path());
  EXPECT_FALSE(Store::open(db_path()).ok());
}

TEST_F(StoreTest, BackfillAddsTheLogTimeLine) {
  Store store = open();
  // Each case gives the source, evidence, first_seen and last_seen to insert, then the three
  // values expected after back-fill. In case a, the log time goes after the header block, "Z"
  // becomes "+00:00", and both times take the log time. In case b there is no timestamp, so
  // "LogTime: none" is appended and the times stay. In case c, first_seen stays at 2020 because it
  // is earlier than the log time, while last_seen takes the log time.
  struct Case {
    std::string source, evidence, first, last;
    std::string evidence_after, first_after, last_after;
  } cases[] = {
      {"filelog:/l/a.log", "Path: /l/a.log\n\n2024-03-01T10:15:30Z disk failed", "2025-01-01T00:00:00+00:00",
       "2025-01-02T00:00:00+00:00",
       "Path: /l/a.log\nLogTime: 2024-03-01T10:15:30+00:00\n\n2024-03-01T10:15:30Z disk failed",
       "2024-03-01T10:15:30+00:00", "2024-03-01T10:15:30+00:00"},
      {"filelog:/l/b.log", "Path: /l/b.log\nno time here", "2025-01-01T00:00:00+00:00", "2025-01-02T00:00:00+00:00",
       "Path: /l/b.log\nno time here\nLogTime: none", "2025-01-01T00:00:00+00:00", "2025-01-02T00:00:00+00:00"},
      {"filelog:/l/c.log", "2024-03-01T10:15:30Z boom\r\nmore", "2020-01-01T00:00:00+00:00",
       "2020-01-01T00:00:00+00:00", "LogTime: 2024-03-01T10:15:30+00:00\n2024-03-01T10:15:30Z boom\r\nmore",
       "2020-01-01T00:00:00+00:00", "2024-03-01T10:15:30+00:00"},
      {"filelog:/l/d.log", "Path: x\n\nLocation: y\n  \n", "t1", "t2", "Path: x\n\nLocation: y\n  \n", "t1", "t2"},
      {"eventlog:System", "2024-03-01T10:15:30Z boom", "t1", "t2", "2024-03-01T10:15:30Z boom", "t1", "t2"},
      {"FILELOG:/l/e.log", "Path: e\nLogTime: none", "t1", "t2", "Path: e\nLogTime: none", "t1", "t2"},
  };
  // n is also the id and fingerprint suffix. Values are spliced into the SQL as they are, so no
  // case string contains a single quote.
  int n = 0;
  for (const auto& c : cases) {
    exec("INSERT INTO issues (id, fingerprint, title, summary, severity, category, occurrence_count, first_seen, "
         "last_seen, recommendations_json, evidence, source) VALUES ('id" +
         std::to_string(n) + "','fp" + std::to_string(n) + "','t','s','warning','other',1,'" + c.first + "','" +
         c.last + "','[]','" + c.evidence + "','" + c.source + "')");
    ++n;
  }
  // A file-log issue with NULL evidence, which the back-fill must skip without counting it or
  // failing.
  exec("INSERT INTO issues (id, fingerprint, title, summary, severity, category, occurrence_count, first_seen, "
       "last_seen, recommendations_json, evidence, source) VALUES ('nul','fpn','t','s','warning','other',1,'a','b','[]',"
       "NULL,'filelog:/x')");
  auto count = store.backfill_log_times();
  ASSERT_TRUE(count.ok()) << count.error().to_string();
  // Only cases a, b and c change. The header-only evidence, the event-log source and the row that
  // already has a LogTime line are left as they are.
  EXPECT_EQ(*count, 3u);
  for (int i = 0; i < n; ++i) {
    auto issue = store.get_issue("id" + std::to_string(i));
    ASSERT_TRUE(issue.ok() && issue->has_value());
    // Streaming i labels each failure with its case index.
    EXPECT_EQ((*issue)->evidence, cases[i].evidence_after) << i;
    EXPECT_EQ((*issue)->first_seen, cases[i].first_after) << i;
    EXPECT_EQ((*issue)->last_seen, cases[i].last_after) << i;
  }
  // Only the issue without a log line is selected again.
  EXPECT_EQ(*store.backfill_log_times(), 0u);
}

// Old file-log issues that all need the "LogTime:" line, on a database of the old shape.
void insert_old_file_log_issues(Database& db, int count) {
  // Each row has a 2024 log line in its evidence and 2025 first_seen and last_seen times, so a
  // complete back-fill moves last_seen to the log time. The numeric suffix keeps each fingerprint
  // distinct, as the UNIQUE constraint requires.
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    auto done = db.execute_batch(
        "INSERT INTO issues (id, fingerprint, title, summary, severity, category, occurrence_count, first_seen, "
        "last_seen, recommendations_json, evidence, source) VALUES ('id" + n + "','fp" + n +
        "','t','s','info','updates',1,'2025-01-01T00:00:00+00:00','2025-01-01T00:00:00+00:00','[]',"
        "'Path: /l/a.log\n\n2024-03-01T10:15:30Z disk failed " + n + "','filelog:/l/a.log')");
    // Inside a void helper, a failed ASSERT returns from the helper only. The failure is recorded
    // and the caller goes on.
    ASSERT_TRUE(done.ok()) << done.error().to_string();
  }
}

// The back-fill is one transaction: an update that fails, wherever it comes, leaves every issue
// as it was (the open still succeeds, with the warning), and the next open repairs them all.
TEST_F(StoreTest, FailedBackfillLeavesEveryIssueAsItWas) {
  constexpr int kIssues = 4;
  // The refused row is the first, a middle, or the last issue, so the rollback is checked wherever
  // the failing update falls.
  for (const char* refused : {"id0", "id2", "id3"}) {
    // Every round starts from an empty folder, so open always meets a fresh database of the old
    // shape.
    fs::remove_all(tmp_.str());
    fs::create_directories(tmp_.str());
    {
      auto db = raw();
      ASSERT_TRUE(db.execute_batch(kOldIssues).ok());
      insert_old_file_log_issues(db, kIssues);
      // A BEFORE UPDATE trigger that raises ABORT fails the update of that one row, and its
      // message "update refused" shows up in the warning.
      ASSERT_TRUE(db.execute_batch(std::string("CREATE TRIGGER refuse BEFORE UPDATE ON issues WHEN OLD.id = '") +
                                   refused + "' BEGIN SELECT RAISE(ABORT, 'update refused'); END;")
                      .ok());
    }
    {
      // Captures store events at info level and above for as long as this block lasts.
      test_support::LogCapture logs("mervane_lib::store=info");
      Store store = open();
      EXPECT_EQ(logs.events(), (std::vector<test_support::CapturedEvent>{
                                   {logging::Level::Warn, "mervane_lib::store",
                                    "filelog timestamp backfill failed: update refused", {}}}))
          << refused;
      // No evidence got a LogTime line and every last_seen is still 2025, so updates made before
      // the refused one were rolled back as well.
      EXPECT_EQ(scalar_text("SELECT COUNT(*) FROM issues WHERE evidence LIKE '%LogTime:%'"), "0") << refused;
      EXPECT_EQ(scalar_text("SELECT COUNT(*) FROM issues WHERE last_seen = '2025-01-01T00:00:00+00:00'"),
                std::to_string(kIssues))
          << refused;
    }
    // With the trigger gone, the next open runs the back-fill again over all four issues and logs
    // the count at info.
    exec("DROP TRIGGER refuse");
    test_support::LogCapture logs("mervane_lib::store=info");
    Store store = open();
    EXPECT_EQ(logs.events(), (std::vector<test_support::CapturedEvent>{
                                 {logging::Level::Info, "mervane_lib::store",
                                  "backfilled log timestamps on 4 issue(s)", {}}}));
    EXPECT_EQ(scalar_text("SELECT COUNT(*) FROM issues WHERE evidence LIKE '%LogTime: 2024-03-01T10:15:30+00:00%' "
                          "AND last_seen = '2024-03-01T10:15:30+00:00'"),
              std::to_string(kIssues));
  }
}

// An open with nothing to repair does not wait for the database's write lock: another process
// writing meanwhile does not hold it up, even with issues that the back-fill passes over.
TEST_F(StoreTest, OpenWithNothingToBackfillNeedsNoWriteLock) {
  { Store init = open(); }
  // A back-fill candidate that holds only header lines, so the back-fill has nothing to write.
  exec("INSERT INTO issues (id, fingerprint, title, summary, severity, category, occurrence_count, first_seen, "
       "last_seen, recommendations_json, evidence, source) VALUES ('a','fa','t','s','info','updates',1,'t1','t2','[]',"
       "'Path: x\n\nLocation: y','filelog:/l/a.log')");
  auto holder = raw();
  // BEGIN IMMEDIATE plus a write makes this second connection hold the write lock until ROLLBACK.
  // An open that needed the lock would block or fail here.
  ASSERT_TRUE(holder.execute_batch("BEGIN IMMEDIATE; UPDATE settings SET json = json;").ok());
  test_support::LogCapture logs("mervane_lib::store=info");
  auto store = Store::open(db_path());
  ASSERT_TRUE(store.ok()) << store.error().to_string();
  // No events at all: there is neither a back-fill count nor a warning about a failed back-fill.
  EXPECT_TRUE(logs.events().empty());
  ASSERT_TRUE(holder.execute_batch("ROLLBACK;").ok());
}

}  // namespace
}  // namespace mervane_lib::store
