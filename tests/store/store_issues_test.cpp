/*
 * Exercises how Store keeps issue rows. Upsert inserts a row or counts a repeat by fingerprint,
 * and uses the stored source and ingest offset to skip lines already read. Listings, headings and
 * counts order issues and filter them with the stored settings. Triage marks and the acknowledge
 * calls pick their rows by id, group, source or fingerprint. Each test opens a Store on the
 * fixture database and checks both what the methods return and, through scalar_text, the raw rows;
 * exec and raw() alter those rows to reach odd stored states. The last test runs several
 * connections at once and checks that every concurrent upsert is counted.
 */
#include <atomic>
#include <limits>
#include <mutex>
#include <thread>

#include "records/json_writer.h"
#include "store/store_test_support.h"

namespace mervane_lib::store {
namespace {

using testing::StoreTest;

TEST_F(StoreTest, UpsertInsertsThenCountsRepeats) {
  Store store = open();
  auto first = upsert(store, "threshold:cpu", "threshold", "2026-01-02T00:00:00+00:00");
  EXPECT_TRUE(first.is_new);
  // The id is a 36-character UUID text whose version digit, at index 14, is 4.
  EXPECT_EQ(first.issue.id.size(), 36u);
  EXPECT_EQ(first.issue.id[14], '4');
  EXPECT_EQ(first.issue.occurrence_count, 1u);
  EXPECT_EQ(first.issue.triage_status, "none");
  // The padded, earlier time is trimmed. first_seen moves back to it while last_seen keeps the
  // later time, so the two hold the earliest and the latest observed time.
  auto second = upsert(store, "threshold:cpu", "threshold", " 2026-01-01T00:00:00+00:00 ");
  EXPECT_FALSE(second.is_new);
  EXPECT_EQ(second.issue.id, first.issue.id);
  EXPECT_EQ(second.issue.occurrence_count, 2u);
  EXPECT_EQ(second.issue.first_seen, "2026-01-01T00:00:00+00:00");
  EXPECT_EQ(second.issue.last_seen, "2026-01-02T00:00:00+00:00");
  auto stored = store.get_issue(first.issue.id);
  ASSERT_TRUE(stored.ok() && stored->has_value());
  // Recommendations round-trip through a JSON array with their quotes escaped.
  EXPECT_EQ((*stored)->recommendations, (std::vector<std::string>{"step one", "step \"two\""}));
  EXPECT_EQ(scalar_text("SELECT recommendations_json FROM issues"), R"(["step one","step \"two\""])");

  // A blank observed time means now.
  auto third = upsert(store, "threshold:mem", "threshold", "   ");
  // A blank time means now, which as ISO text sorts after the fixed dates above.
  EXPECT_GT(third.issue.first_seen, "2026-01-02");
  EXPECT_EQ(third.issue.first_seen, third.issue.last_seen);
}

TEST_F(StoreTest, UpsertOffsetsAcknowledgementAndEvidence) {
  Store store = open();
  const std::string fp = "filelog:abc";
  auto made = upsert(store, fp, "filelog:/l/a.log", "2026-01-01T00:00:00+00:00", 100, "first evidence");
  ASSERT_TRUE(store.acknowledge_issue(made.issue.id).ok());

  // With the same source, an offset at or below the stored one is a line already read. Nothing is
  // counted or stored and the acknowledgement stays; only the returned issue carries the new
  // evidence.
  for (std::uint64_t offset : {100u, 50u}) {
    auto skipped = upsert(store, fp, "filelog:/l/a.log", "2026-02-01T00:00:00+00:00", offset, "new evidence");
    EXPECT_FALSE(skipped.is_new);
    EXPECT_EQ(skipped.issue.occurrence_count, 1u);
    EXPECT_EQ(skipped.issue.last_seen, "2026-01-01T00:00:00+00:00");
    EXPECT_TRUE(skipped.issue.acknowledged);
    EXPECT_EQ(skipped.issue.evidence, "new evidence");
  }
  EXPECT_EQ(scalar_text("SELECT evidence FROM issues"), "first evidence");
  EXPECT_EQ(scalar_text("SELECT acknowledged FROM issues"), "1");

  // Offset 101 passes the stored 100, so the repeat counts, clears the acknowledgement and stores
  // the offset. The stored evidence stays the first, and the returned issue has none because none
  // was passed.
  auto counted = upsert(store, fp, "filelog:/l/a.log", "2026-02-01T00:00:00+00:00", 101);
  EXPECT_EQ(counted.issue.occurrence_count, 2u);
  EXPECT_FALSE(counted.issue.acknowledged);
  EXPECT_EQ(counted.issue.evidence, std::nullopt);
  EXPECT_EQ(scalar_text("SELECT evidence FROM issues"), "first evidence");
  EXPECT_EQ(scalar_text("SELECT acknowledged FROM issues"), "0");

  // Without an offset every repeat counts, and the stored offset is kept.
  auto no_offset = upsert(store, fp, "filelog:/l/a.log", "2026-02-01T00:00:00+00:00");
  EXPECT_EQ(no_offset.issue.occurrence_count, 3u);
  EXPECT_EQ(scalar_text("SELECT last_ingest_offset FROM issues"), "101");

  // After the reset the offset is NULL, so even offset 5 counts.
  ASSERT_TRUE(store.reset_ingest_offset("filelog:/l/a.log").ok());
  EXPECT_EQ(scalar_text("SELECT last_ingest_offset FROM issues"), "<null>");
  EXPECT_EQ(upsert(store, fp, "filelog:/l/a.log", std::nullopt, 5).issue.occurrence_count, 4u);
}

// Log files of the same name in different folders share a fingerprint. Each step records the
// same line shape at an offset of one of two files; the stored offset tells repeats apart only
// for the file it was taken from.
TEST_F(StoreTest, RepeatsAreTheStoredSourcesOwnLines) {
  Store store = open();
  const std::string fp = "log:file:error.log:153c1665e42e4cc5";
  const std::string nginx = "filelog:/var/log/nginx/error.log", apache = "filelog:/var/log/apache/error.log";
  struct Step {
    std::string source;
    std::uint64_t offset;
    std::uint64_t count;  // after the step
    std::string stored_source;
    std::int64_t stored_offset;
  } steps[] = {
      {nginx, 20046, 1, nginx, 20046},   // new
      {nginx, 20046, 1, nginx, 20046},   // the same line read again
      {apache, 47, 2, apache, 47},       // a lower offset of another file: counts
      {apache, 47, 2, apache, 47},       // now the stored file's own line again
      {apache, 30, 2, apache, 47},       // and an earlier one of it
      {nginx, 100, 3, nginx, 100},       // the first file again, below its old offset
      {nginx, 20100, 4, nginx, 20100},
  };
  // The steps trace one rule. A repeat is skipped only when its source equals the stored source
  // and its offset is at or below the stored offset. Otherwise it counts, and its source and
  // offset replace the stored ones, as when nginx 100 follows apache 47.
  int n = 0;
  for (const Step& step : steps) {
    auto done = upsert(store, fp, step.source, "2026-01-01T00:00:00+00:00", step.offset);
    EXPECT_EQ(done.issue.occurrence_count, step.count) << n;
    EXPECT_EQ(scalar_text("SELECT occurrence_count FROM issues"), std::to_string(step.count)) << n;
    EXPECT_EQ(scalar_text("SELECT source FROM issues"), step.stored_source) << n;
    EXPECT_EQ(scalar_text("SELECT last_ingest_offset FROM issues"), std::to_string(step.stored_offset)) << n;
    ++n;
  }
  EXPECT_EQ(scalar_text("SELECT COUNT(*) FROM issues"), "1");

  // A stored source of another type names no file, so no line of it was counted.
  exec("UPDATE issues SET source = CAST(source AS BLOB), last_ingest_offset = 500");
  EXPECT_EQ(upsert(store, fp, nginx, std::nullopt, 10).issue.occurrence_count, 5u);
}

// The count column is a signed 64-bit integer; the count stops at the largest value that reads
// back as itself. A count stored beyond it (a negative number) counts as at the top.
TEST_F(StoreTest, OccurrenceCountStopsAtTheLargestStoredValue) {
  // Each case writes its count through a raw connection, since upserts alone would not reach these
  // values, then upserts once. kMax-2 becomes kMax-1, kMax stays, and kMin or -1 becomes kMax.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t stored;
    std::int64_t after;
  } cases[] = {{kMax - 2, kMax - 1}, {kMax - 1, kMax}, {kMax, kMax}, {kMin, kMax}, {-1, kMax}};
  Store store = open();
  for (const Case& c : cases) {
    const std::string fp = "f" + std::to_string(c.stored);
    auto made = upsert(store, fp, "threshold");
    {
      auto db = raw();
      auto set = db.prepare("UPDATE issues SET occurrence_count = ?1 WHERE fingerprint = ?2");
      ASSERT_TRUE(set.ok() && set->bind(1, c.stored).ok() && set->bind(2, fp).ok() && set->run().ok());
    }
    auto again = upsert(store, fp, "threshold");
    EXPECT_EQ(again.issue.occurrence_count, static_cast<std::uint64_t>(c.after)) << c.stored;
    // The stored row and get_issue must agree with the returned count.
    EXPECT_EQ(scalar_text("SELECT occurrence_count FROM issues WHERE fingerprint = '" + fp + "'"),
              std::to_string(c.after))
        << c.stored;
    EXPECT_EQ((*store.get_issue(made.issue.id))->occurrence_count, static_cast<std::uint64_t>(c.after)) << c.stored;
  }
}

// Triage values set outside the store survive an upsert untouched. The issue the upsert returns
// still shows the defaults: status none and no cost.
TEST_F(StoreTest, UpsertKeepsTriageColumnsButNeverReportsThem) {
  Store store = open();
  auto made = upsert(store, "f", "threshold");
  exec("UPDATE issues SET triage_status='done', triage_summary='s', triage_cost_usd=0.5");
  auto again = upsert(store, "f", "threshold");
  EXPECT_EQ(again.issue.triage_status, "none");
  EXPECT_EQ(again.issue.triage_cost_usd, std::nullopt);
  auto stored = store.get_issue(made.issue.id);
  EXPECT_EQ((*stored)->triage_status, "done");
  EXPECT_EQ((*stored)->triage_summary, "s");
  EXPECT_EQ((*stored)->triage_cost_usd, 0.5);
}

TEST_F(StoreTest, ListingOrderHiddenSourcesAndOddRows) {
  Store store = open();
  upsert(store, "a", "threshold", "2026-01-01T00:00:00+00:00", std::nullopt, std::nullopt, Severity::info);
  upsert(store, "b", "filelog:/var/log/app/x.log", "2026-01-01T00:00:00+00:00");
  upsert(store, "b", "filelog:/var/log/app/x.log", "2026-01-01T00:00:00+00:00");
  upsert(store, "c", "eventlog:System", "2026-01-03T00:00:00+00:00");
  upsert(store, "d", "eventlog:Application", "2026-01-02T00:00:00+00:00");
  upsert(store, "e", "threshold", "2026-01-01T00:00:00+00:00", std::nullopt, std::nullopt, Severity::critical);
  auto acked = upsert(store, "f", "threshold");
  ASSERT_TRUE(store.acknowledge_issue(acked.issue.id).ok());
  // Recommendations text that cannot be parsed reads as no steps rather than failing the listing.
  exec("UPDATE issues SET recommendations_json='not json' WHERE fingerprint='d'");
  // Nested past any list of steps: no steps, and nothing deep is built.
  exec("UPDATE issues SET recommendations_json=printf('%.*c%.*c', 100000, '[', 100000, ']') WHERE fingerprint='a'");

  auto fingerprints = [](const std::vector<Issue>& issues) {
    std::vector<std::string> out;
    for (const auto& i : issues) out.push_back(i.fingerprint);
    return out;
  };
  auto open_list = store.list_issues(false);
  ASSERT_TRUE(open_list.ok());
  // The expected order puts the critical e first and the info a last, and leaves the acknowledged
  // f out of the open list.
  EXPECT_EQ(fingerprints(*open_list), (std::vector<std::string>{"e", "b", "c", "d", "a"}));
  EXPECT_TRUE(open_list->at(3).recommendations.empty());
  EXPECT_EQ(open_list->at(3).triage_status, "none");
  EXPECT_TRUE(open_list->at(4).recommendations.empty());

  AppSettings s = *store.load_settings();
  // Settings matching ignores case. The upper-case group key hides c, and the excluded "/VAR/log"
  // hides b, which lives below /var/log.
  s.ignored_group_keys = {"EVENT:EVENTLOG:SYSTEM"};
  s.excluded_log_paths = {"/VAR/log"};
  ASSERT_TRUE(store.save_settings(s).ok());
  EXPECT_EQ(fingerprints(*store.list_issues(false)), (std::vector<std::string>{"e", "d", "a"}));
  // The full listing ignores both settings and includes the acknowledged f. Counts run critical,
  // warning, info, so e, d and a give 1, 1, 1.
  EXPECT_EQ(fingerprints(*store.list_issues(true)), (std::vector<std::string>{"e", "b", "c", "d", "f", "a"}));
  EXPECT_EQ(*store.open_issue_counts(), (IssueCounts{1, 1, 1}));

  // Dismissed issues are counted as info whatever their severity: e leaves the critical count and
  // joins a.
  exec("UPDATE issues SET triage_status='dismiss' WHERE fingerprint IN ('e','a')");
  EXPECT_EQ(*store.open_issue_counts(), (IssueCounts{0, 1, 2}));

  // A settings row that cannot be read hides nothing.
  exec("UPDATE settings SET json='{'");
  // With the settings unreadable, c and b count as warnings again beside d. The listing and the
  // counts still succeed; only load_settings fails.
  EXPECT_EQ(store.list_issues(false)->size(), 5u);
  EXPECT_EQ(*store.open_issue_counts(), (IssueCounts{0, 3, 2}));
  EXPECT_FALSE(store.load_settings().ok());
}

TEST_F(StoreTest, HeadingsAreTheListingsIssuesWithTheirLineFields) {
  Store store = open();
  upsert(store, "a", "threshold", "2026-01-01T00:00:00+00:00", std::nullopt, "evidence", Severity::info);
  upsert(store, "b", "filelog:/var/log/app/x.log");
  upsert(store, "b", "filelog:/var/log/app/x.log");
  upsert(store, "c", "eventlog:System", "2026-01-03T00:00:00+00:00");
  upsert(store, "d", "eventlog:Application", "2026-01-02T00:00:00+00:00", std::nullopt, std::nullopt,
         Severity::critical);
  ASSERT_TRUE(store.acknowledge_issue(upsert(store, "e", "threshold").issue.id).ok());
  AppSettings s = *store.load_settings();
  s.ignored_group_keys = {"event:eventlog:system"};
  ASSERT_TRUE(store.save_settings(s).ok());

  // The fields a heading carries; headings leave fingerprint and evidence empty.
  auto line_fields = [](const Issue& i) {
    return i.id + " " + i.title + " " + std::string(severity_name(i.severity)) + " " +
           std::to_string(i.occurrence_count) + " " + i.source;
  };
  // Whole rows are sorted by the database unless one is large; then they are read one by one
  // in the order of their sorted ids. Either way the order is the headings'.
  for (bool large : {false, true}) {
    if (large) exec("UPDATE issues SET evidence = 'L' || printf('%.*c', 1100000, 'x') WHERE fingerprint = 'b'");
    for (bool all : {false, true}) {
      auto issues = store.list_issues(all);
      ASSERT_TRUE(issues.ok());
      std::vector<std::string> listed, headings;
      for (const Issue& i : *issues) {
        listed.push_back(line_fields(i));
        if (i.fingerprint == "b") {
          // The listing still returns the large evidence whole, though headings never carry it.
          EXPECT_EQ(i.evidence, large ? std::optional<std::string>("L" + std::string(1100000, 'x')) : std::nullopt);
        }
      }
      ASSERT_TRUE(store.for_each_issue_heading(all, [&](const Issue& i) {
        headings.push_back(line_fields(i));
        EXPECT_EQ(i.fingerprint, "");
        EXPECT_EQ(i.evidence, std::nullopt);
      }).ok());
      EXPECT_EQ(headings, listed) << "all: " << all << ", large: " << large;
      // The open headings are a, b and d: c is ignored by group and e is acknowledged.
      EXPECT_EQ(headings.size(), all ? 5u : 3u);
    }
  }
}

TEST_F(StoreTest, ListedRowsCarryNothingOverFromTheRowBefore) {
  // The listing reads every row into one reused record: each listed issue must equal the issue
  // read alone, whatever the row before it held.
  Store store = open();
  for (const std::string fp : {"a", "b", "c", "d"})
    upsert(store, fp, "threshold", "2026-01-01T00:00:00+00:00", std::nullopt, "evidence of " + fp);
  exec(R"sql(
    UPDATE issues SET occurrence_count = 4, triage_status = 'done', triage_summary = 's', triage_detail = 'd',
      triaged_at = 't', triage_cost_usd = 0.25, recommendations_json = '["one","two","three"]'
      WHERE fingerprint = 'a';
    UPDATE issues SET occurrence_count = 3, evidence = NULL, recommendations_json = '["x"]'
      WHERE fingerprint = 'b';
    UPDATE issues SET occurrence_count = 2, recommendations_json = 'not json', triage_summary = 'only'
      WHERE fingerprint = 'c';
    UPDATE issues SET occurrence_count = 1, recommendations_json = '["\u00e9t\u00e9", "plain"]'
      WHERE fingerprint = 'd';
  )sql");

  auto listed = store.list_issues(true);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 4u);
  // serialize_record with its flag set compares whole records, so any field carried over from the
  // previous row would differ.
  for (const auto& issue : *listed)
    EXPECT_EQ(serialize_record(issue, true), serialize_record(**store.get_issue(issue.id), true));
  // Counts 4, 3, 2, 1 order the listing a, b, c, d. So b is read straight after a's full triage
  // fields and must still show the defaults.
  const Issue& b = listed->at(1);
  EXPECT_EQ(b.fingerprint, "b");
  EXPECT_EQ(b.evidence, std::nullopt);
  EXPECT_EQ(b.triage_status, "none");
  EXPECT_EQ(b.triage_summary, std::nullopt);
  EXPECT_EQ(b.triage_cost_usd, std::nullopt);
  EXPECT_EQ(b.recommendations, std::vector<std::string>{"x"});
  EXPECT_TRUE(listed->at(2).recommendations.empty());
  EXPECT_EQ(listed->at(2).evidence, "evidence of c");
  EXPECT_EQ(listed->at(3).recommendations, (std::vector<std::string>{"\u00e9t\u00e9", "plain"}));
}

TEST_F(StoreTest, TriageMarkAndAcknowledgements) {
  Store store = open();
  auto a = upsert(store, "a", "threshold");
  auto b = upsert(store, "b", "threshold");
  exec("UPDATE issues SET triage_status='dismiss' WHERE fingerprint='b'");
  // Marking pending leaves a dismissed issue as it is, and an unknown id is no error.
  ASSERT_TRUE(store.mark_triage_pending(a.issue.id).ok());
  ASSERT_TRUE(store.mark_triage_pending(b.issue.id).ok());
  ASSERT_TRUE(store.mark_triage_pending("missing").ok());
  EXPECT_EQ((*store.get_issue(a.issue.id))->triage_status, "pending");
  EXPECT_EQ((*store.get_issue(b.issue.id))->triage_status, "dismiss");

  // The result tells whether the id exists, not whether it changed: acknowledging twice gives true
  // both times.
  EXPECT_FALSE(*store.acknowledge_issue("missing"));
  EXPECT_TRUE(*store.acknowledge_issue(a.issue.id));
  EXPECT_TRUE(*store.acknowledge_issue(a.issue.id));

  upsert(store, "g1", "filelog:C:\\Logs\\App\\a.log");
  upsert(store, "g2", "filelog:C:\\Logs\\App\\b.log");
  upsert(store, "g3", "filelog:C:\\Logs\\Other\\c.log");
  // A group key is "LOG:" and a folder, matched ignoring case, and takes that folder's files. The
  // key padded with a space acknowledges nothing here.
  EXPECT_EQ(*store.acknowledge_group("LOG:C:\\LOGS\\APP"), 2u);
  EXPECT_EQ(*store.acknowledge_group(" log:c:\\logs\\other"), 0u);

  upsert(store, "s1", "filelog:/data/logs/a.log");
  upsert(store, "s2", "filelog:/data/logs/deep/b.log");
  upsert(store, "s3", "filelog:/data/logs2/c.log");
  upsert(store, "s4", "eventlog:/data/logs");
  // A source path acknowledges file logs in that folder and below, ignoring case. It skips the
  // sibling "logs2" and an event log of the same name. A file path acknowledges that one file.
  EXPECT_EQ(*store.acknowledge_source("/DATA/logs"), 2u);
  EXPECT_EQ(*store.acknowledge_source("/data/logs2/c.log"), 1u);

  upsert(store, "threshold:wifi", "threshold");
  upsert(store, "threshold:wifi_disconnect", "threshold");
  upsert(store, "threshold:wifi", "threshold");
  upsert(store, "wifi-other", "Threshold");
  // Only the two wifi fingerprints whose source is exactly "threshold" are taken. The second call
  // finds none left to acknowledge.
  EXPECT_EQ(*store.acknowledge_wifi_threshold_issues(), 2u);
  EXPECT_EQ(*store.acknowledge_wifi_threshold_issues(), 0u);
  EXPECT_EQ(store.list_issues(false)->size(), 4u);  // b, g3, s4, wifi-other
}

// Several writers, each with its own connection, record the same and their own fingerprints;
// every occurrence must be counted and no writer may fail. A failure is reported with its error,
// and what was stored is checked against the upserts that reported success, so that a failed
// writer and a write lost silently read differently.
TEST_F(StoreTest, ConcurrentWritersLoseNothing) {
  { Store init = open(); }
  // Four writers, 40 rounds and two fingerprints give 320 upserts, and shared should reach 160.
  constexpr int kWriters = 4, kRounds = 40;
  std::vector<std::thread> writers;
  std::mutex errors_mutex;
  std::vector<std::string> errors;
  std::atomic<int> stored{0};
  auto failed = [&](const Error& e) {
    std::lock_guard lock(errors_mutex);
    errors.push_back(e.to_string());
  };
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      auto store = Store::open(db_path());
      // Each thread opens its own Store connection, and a failed open is recorded like a failed
      // upsert.
      if (!store) return failed(store.error());
      for (int r = 0; r < kRounds; ++r) {
        for (const std::string& fp : {std::string("shared"), "own" + std::to_string(w)}) {
          auto done = store->upsert_issue(fp, "t", "s", Severity::warning, Category::other, {}, std::nullopt,
                                          "threshold", std::nullopt, std::nullopt);
          if (done)
            ++stored;
          else
            failed(done.error());
        }
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(errors, std::vector<std::string>{});
  // The sum is first compared with the reported successes, which tells a lost write from a failed
  // one. Only then are the totals checked against 160 and 320.
  EXPECT_EQ(scalar_text("SELECT SUM(occurrence_count) FROM issues"), std::to_string(stored.load()));
  EXPECT_EQ(scalar_text("SELECT occurrence_count FROM issues WHERE fingerprint='shared'"),
            std::to_string(kWriters * kRounds));
  EXPECT_EQ(scalar_text("SELECT SUM(occurrence_count) FROM issues"), std::to_string(2 * kWriters * kRounds));
}

}  // namespace
}  // namespace mervane_lib::store
