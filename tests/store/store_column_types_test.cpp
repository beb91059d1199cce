// Rows written by another program with values of the wrong type: where a field is required the
// row fails with an error naming the column, never reading as 0, 0.0, "" or false.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "store/store_test_support.h"

namespace mervane_lib::store {
namespace {

using testing::StoreTest;

// The result of an operation as one text: its error, or what it read.
template <typename T>
std::string outcome(const Result<T>& result, const std::function<std::string(const T&)>& shown) {
  // The "error: " prefix lets each expected text tell a failure apart from a value that was read.
  if (!result) return "error: " + result.error().to_string();
  return shown(*result);
}

// A change to the stored rows and what an operation then gives.
struct OperationCase {
  // SQL appended to the caller's prefix, the operation run after it, and the outcome text it must
  // give.
  const char* change;
  std::function<std::string()> operation;
  std::string result;
};

// Fixture over tables whose columns accept any storage type; store_ is the store opened on them.
class StoreColumnTypes : public StoreTest {
protected:
  // Makes each change (after `prefix`), checks what its operation gives, then puts the rows back.
  template <std::size_t N>
  void check_cases(const OperationCase (&cases)[N], const std::string& prefix, const std::function<void()>& restore) {
    // The restore runs after every case, so each change meets the rows as SetUp left them and no
    // case depends on the one before.
    for (const auto& c : cases) {
      SCOPED_TRACE(c.change);
      exec(prefix + c.change);
      EXPECT_EQ(c.operation(), c.result);
      restore();
    }
  }

  // Tables declared without types or constraints, as a careless writer might have made them, so
  // that every value keeps the storage type it is written with. The store adds what is missing.
  void SetUp() override {
    exec("CREATE TABLE issues (id, fingerprint UNIQUE, title, summary, severity, category, occurrence_count, "
         "first_seen, last_seen, acknowledged, recommendations_json, evidence, source, last_ingest_offset, "
         "triage_status, triage_summary, triaged_at, triage_cost_usd, triage_detail);"
         "CREATE TABLE samples (id INTEGER PRIMARY KEY, timestamp, score, cpu, memory, disk_free, wifi, "
         "critical_count, warning_count);"
         "CREATE TABLE event_bookmarks (channel PRIMARY KEY, bookmark, last_record_id);"
         "CREATE TABLE file_log_cursors (path PRIMARY KEY, offset, fingerprint);");
    // The one issue is written by the store itself, so its columns start with the types the store
    // uses. The other rows are written raw, with the types of their literals.
    store_.emplace(open());
    upsert(*store_, "fp", "filelog:/var/log/app.log", "2026-01-01T00:00:00+00:00", 10, "evidence");
    // A timestamp far ahead of any run time keeps the sample inside the timeline's window.
    exec("INSERT INTO samples (timestamp, score, cpu, memory, disk_free, wifi, critical_count, warning_count) "
         "VALUES ('2999-01-01T00:00:00+00:00', 90, 1.0, 2.0, 3.0, NULL, 1, 2);"
         "INSERT INTO event_bookmarks VALUES ('System', 'bm', 42);"
         "INSERT INTO file_log_cursors VALUES ('/var/log/app.log', 100, NULL);");
  }

  // Lists every issue, acknowledged ones included, and shows the fields of the only row as one
  // text.
  std::string listed() {
    return outcome<std::vector<Issue>>(store_->list_issues(true), [](const std::vector<Issue>& issues) {
      const Issue& i = issues.at(0);
      return "count " + std::to_string(i.occurrence_count) + ", acknowledged " + std::to_string(i.acknowledged) +
             ", evidence " + i.evidence.value_or("none") + ", triage " + i.triage_status + ", cost " +
             (i.triage_cost_usd ? std::to_string(*i.triage_cost_usd) : "none") + ", detail " +
             i.triage_detail.value_or("none");
    });
  }

  // Optional so it can be emplaced once the raw tables exist in SetUp.
  std::optional<Store> store_;
};

// Each change touches one column of the issue. Required fields fail with the column name and the
// storage type found. Optional ones read NULL as none. The triage columns fall back to their
// defaults for a value of the wrong type, while an integer cost is accepted as a real.
TEST_F(StoreColumnTypes, IssueRows) {
  const std::string fine = "count 1, acknowledged 0, evidence evidence, triage none, cost none, detail none";
  struct Case {
    const char* change;
    std::string listed;
  } cases[] = {
      {"occurrence_count = 'many'", "error: column occurrence_count holds text, not an integer"},
      {"occurrence_count = 2.9", "error: column occurrence_count holds a real number, not an integer"},
      {"occurrence_count = NULL", "error: column occurrence_count holds null, not an integer"},
      {"acknowledged = 'yes'", "error: column acknowledged holds text, not an integer"},
      {"acknowledged = 1.0", "error: column acknowledged holds a real number, not an integer"},
      {"title = NULL", "error: column title holds null, not text"},
      {"title = x'41'", "error: column title holds a blob, not text"},
      {"severity = 3", "error: column severity holds an integer, not text"},
      {"category = NULL", "error: column category holds null, not text"},
      {"first_seen = 20260101", "error: column first_seen holds an integer, not text"},
      {"recommendations_json = x'5b5d'", "error: column recommendations_json holds a blob, not text"},
      {"evidence = x'41'", "error: column evidence holds a blob, not text"},
      {"source = NULL", "error: column source holds null, not text"},
      {"triage_summary = x'41'", "error: column triage_summary holds a blob, not text"},
      {"triaged_at = 5", "error: column triaged_at holds an integer, not text"},
      // Optional where the table says so: NULL is none.
      {"evidence = NULL", "count 1, acknowledged 0, evidence none, triage none, cost none, detail none"},
      {"triage_summary = NULL, triaged_at = NULL", fine},
      // The tray application's own columns stand in with their defaults.
      {"triage_status = NULL", fine},
      {"triage_status = 7", fine},
      {"triage_cost_usd = 'cheap'", fine},
      {"triage_cost_usd = 2", "count 1, acknowledged 0, evidence evidence, triage none, cost 2.000000, detail none"},
      {"triage_detail = x'41'", fine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    // The id is read anew each round because the restore deletes the row and upserts a new one
    // with its own id.
    const std::string id = store_->list_issues(true)->at(0).id;
    exec(std::string("UPDATE issues SET ") + c.change);
    EXPECT_EQ(listed(), c.listed);
    auto one = store_->get_issue(id);
    // Reading the issue alone must fail with the same error as the listing, or else find it.
    if (c.listed.starts_with("error: ")) EXPECT_EQ(one ? "read" : "error: " + one.error().to_string(), c.listed);
    else EXPECT_TRUE(one.ok() && one->has_value());
    // Put the row back the way the store writes it.
    exec("DELETE FROM issues");
    upsert(*store_, "fp", "filelog:/var/log/app.log", "2026-01-01T00:00:00+00:00", 10, "evidence");
  }
}

// Counting, acknowledging by source and upserting read issue columns through their own queries, so
// each is checked against the wrong types it reads. The counts query names the coalesced column by
// its expression.
TEST_F(StoreColumnTypes, IssueRowsReadByTheOtherOperations) {
  const auto counted = [&] {
    return outcome<IssueCounts>(store_->open_issue_counts(), [](const IssueCounts& c) {
      return std::to_string(c.critical) + "/" + std::to_string(c.warning) + "/" + std::to_string(c.info);
    });
  };
  const auto acknowledged = [&] {
    return outcome<std::uint64_t>(store_->acknowledge_source("/var/log"),
                                  [](const std::uint64_t& n) { return std::to_string(n); });
  };
  const auto upserted = [&] {
    return outcome<UpsertOutcome>(
        store_->upsert_issue("fp", "T", "S", Severity::warning, Category::other, {}, std::nullopt,
                             "filelog:/var/log/app.log", std::nullopt, 20),
        [](const UpsertOutcome& o) { return "count " + std::to_string(o.issue.occurrence_count); });
  };
  // A NULL stored offset does not fail the upsert: the repeat is counted, here from 1 to 2.
  const OperationCase cases[] = {
      {"severity = x'41'", counted, "error: column severity holds a blob, not text"},
      {"source = 1", counted, "error: column source holds an integer, not text"},
      {"triage_status = x'41'", counted, "error: column COALESCE(triage_status, 'none') holds a blob, not text"},
      {"source = NULL", acknowledged, "error: column source holds null, not text"},
      {"id = 5", acknowledged, "error: column id holds an integer, not text"},
      {"occurrence_count = 'many'", upserted, "error: column occurrence_count holds text, not an integer"},
      {"acknowledged = 'yes'", upserted, "error: column acknowledged holds text, not an integer"},
      {"last_ingest_offset = 'x'", upserted, "error: column last_ingest_offset holds text, not an integer"},
      {"first_seen = NULL", upserted, "error: column first_seen holds null, not text"},
      {"last_ingest_offset = NULL", upserted, "count 2"},
  };
  // The prefix makes each change an UPDATE of the one issue; the restore rewrites the row through
  // the store.
  check_cases(cases, "UPDATE issues SET ", [&] {
    exec("DELETE FROM issues");
    upsert(*store_, "fp", "filelog:/var/log/app.log", "2026-01-01T00:00:00+00:00", 10, "evidence");
  });
  // An acknowledged flag that is not a number is not open either: the open forms leave it out.
  exec("UPDATE issues SET acknowledged = 'yes'");
  // The full listing fails on this value, but the open count and the open listing simply find no
  // row.
  EXPECT_EQ(counted(), "0/0/0");
  EXPECT_EQ(store_->list_issues(false)->size(), 0u);
}

// Samples, bookmarks, file cursors and the settings row each fail on a required column of the
// wrong type. The cases carry whole statements, so the prefix is empty.
TEST_F(StoreColumnTypes, SamplesBookmarksCursorsAndSettings) {
  const auto timeline = [&] {
    return outcome<std::vector<ScoreSample>>(store_->score_timeline(24), [](const std::vector<ScoreSample>& s) {
      return std::to_string(s.size()) + " sample, score " + std::to_string(s.at(0).score);
    });
  };
  const auto bookmark = [&] {
    using Bookmark = std::optional<std::pair<std::string, std::int64_t>>;
    // The bookmark and cursor rows exist, so the shown value can be dereferenced whenever no error
    // comes back.
    return outcome<Bookmark>(store_->get_event_bookmark("System"), [](const Bookmark& b) {
      return b->first + " " + std::to_string(b->second);
    });
  };
  const auto cursor = [&] {
    return outcome<std::optional<FileCursor>>(store_->get_file_cursor("/var/log/app.log"),
                                              [](const std::optional<FileCursor>& c) {
                                                return std::to_string(c->offset) + " " + c->fingerprint.value_or("none");
                                              });
  };
  const auto settings = [&] {
    return outcome<AppSettings>(store_->load_settings(),
                                [](const AppSettings& s) { return std::to_string(s.poll_seconds); });
  };
  // A text fingerprint on a cursor reads back beside its offset. A settings json cast to a blob
  // fails the load with the column name.
  const OperationCase cases[] = {
      {"UPDATE samples SET score = 'high'", timeline, "error: column score holds text, not an integer"},
      {"UPDATE samples SET score = 90.5", timeline, "error: column score holds a real number, not an integer"},
      {"UPDATE samples SET critical_count = NULL", timeline, "error: column critical_count holds null, not an integer"},
      {"UPDATE samples SET warning_count = '2'", timeline, "error: column warning_count holds text, not an integer"},
      {"UPDATE samples SET timestamp = '2999-01-01T00:00:00+00:00', score = 300", timeline, "1 sample, score 44"},
      {"UPDATE event_bookmarks SET bookmark = NULL", bookmark, "error: column bookmark holds null, not text"},
      {"UPDATE event_bookmarks SET bookmark = x'41'", bookmark, "error: column bookmark holds a blob, not text"},
      {"UPDATE event_bookmarks SET last_record_id = 'x'", bookmark,
       "error: column last_record_id holds text, not an integer"},
      {"UPDATE file_log_cursors SET offset = 'x'", cursor, "error: column offset holds text, not an integer"},
      {"UPDATE file_log_cursors SET offset = 1.5", cursor, "error: column offset holds a real number, not an integer"},
      {"UPDATE file_log_cursors SET fingerprint = x'41'", cursor, "error: column fingerprint holds a blob, not text"},
      {"UPDATE file_log_cursors SET fingerprint = 'f'", cursor, "100 f"},
      {"UPDATE settings SET json = CAST(json AS BLOB)", settings, "error: column json holds a blob, not text"},
  };
  // Restores every value the cases change, including casting the settings json back to text.
  check_cases(cases, "", [&] {
    exec("UPDATE samples SET timestamp = '2999-01-01T00:00:00+00:00', score = 90, critical_count = 1, "
         "warning_count = 2; UPDATE event_bookmarks SET bookmark = 'bm', last_record_id = 42;"
         "UPDATE file_log_cursors SET offset = 100, fingerprint = NULL; UPDATE settings SET json = CAST(json AS TEXT)");
  });
  // A settings row that is not text keeps the store from opening at all.
  exec("UPDATE settings SET json = CAST(json AS BLOB)");
  // Store::open reads the settings row, so a blob there fails the open with the bare column error.
  auto reopened = Store::open(db_path());
  ASSERT_FALSE(reopened.ok());
  EXPECT_EQ(reopened.error().to_string(), "column json holds a blob, not text");
}

}  // namespace
}  // namespace mervane_lib::store
