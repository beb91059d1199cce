#include <gtest/gtest.h>

#include <map>
#include <random>
#include <thread>
#include <fmt/format.h>

#include "records/issue_source.h"
#include "rules/scan_pass_fixture.h"
#include "support/loopback_http_server.h"

#ifndef _WIN32
#include <unistd.h>

#include "support/forked_child.h"
#endif

namespace mervane_lib::rules {
namespace {

using namespace testing;

TEST_F(ScanPass, LockedDatabaseFailsThePassWithTheStoreErrorAndTheNextPassWorks) {
  edit_settings([](AppSettings& s) {
    s.event_channels = {};
    s.file_log_paths = {};
  });
  auto holder = sqlite::Database::open_read_write_create(tmp_.file("data/mervane.db"));
  ASSERT_TRUE(holder->execute_batch("BEGIN IMMEDIATE; INSERT INTO samples (timestamp, score, cpu, memory, "
                                    "disk_free, wifi, critical_count, warning_count) VALUES "
                                    "('2099-01-01T00:00:00+00:00', 1, 1, 1, 1, NULL, 0, 0);")
                  .ok());
  ScanEngine engine(machine());
  auto failed = pass(engine);  // waits out the store's busy timeout on the disk issue's upsert
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().to_string(), "database is locked");
  ASSERT_TRUE(holder->execute_batch("ROLLBACK;").ok());
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM samples"), 0);
  EXPECT_TRUE(issues().empty());

  ScanOutcome next = pass_ok(engine);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM samples"), 1);
  // The failed pass already raised the disk issue on this engine; it is not raised twice.
  EXPECT_TRUE(next.notifications.empty());
  EXPECT_TRUE(issues().empty());
}

TEST_F(ScanPass, UnreadableSettingsFailBeforeTheSample) {
  auto owned = machine();
  FakeSystemInfo* fake = owned.get();
  ScanEngine engine(std::move(owned));
  auto db = sqlite::Database::open_read_write_create(tmp_.file("data/mervane.db"));
  ASSERT_TRUE(db->execute_batch("UPDATE settings SET json = 'not json';").ok());
  EXPECT_FALSE(pass(engine).ok());
  EXPECT_TRUE(fake->calls.empty());
  EXPECT_TRUE(pauses_.empty());
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM samples"), 0);
  EXPECT_TRUE(issues().empty());
}

// A store write that fails in the middle of a pass: each file's cursor and the channel's
// bookmark move only together with the issues of what they pass, so the next pass records
// every line and event that the failed one did not, and nothing twice.
TEST_F(ScanPass, FailedStoreWriteLeavesNoCursorOrBookmarkAheadOfItsIssues) {
  struct Case {
    const char* name;
    const char* trigger;  // the failure, installed as a trigger after the baseline pass
    bool event_kept, app_kept, cbs_kept;
  };
  const Case cases[] = {
      {"every new issue", "BEFORE INSERT ON issues", false, false, false},
      {"new CBS issues", "BEFORE INSERT ON issues WHEN NEW.fingerprint LIKE 'log:cbs:%'", true, true, false},
      {"the score sample", "BEFORE INSERT ON samples", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_.reset();
    fs::remove_all(tmp_.file("data"));
    SetUp();
    ScanEngine engine(machine());
    pass_ok(engine);
    const auto app_start = static_cast<std::int64_t>(fs::file_size(app_log_));
    const auto cbs_start = static_cast<std::int64_t>(fs::file_size(cbs_log_));
    append(app_log_, kQuotaLines);
    append(cbs_log_, kCbsLine);
    add_event(event(121, 41, "Microsoft-Windows-Kernel-Power", 1));
    auto db = sqlite::Database::open_read_write_create(tmp_.file("data/mervane.db"));
    ASSERT_TRUE(db->execute_batch(std::string("CREATE TRIGGER injected ") + c.trigger +
                                  " BEGIN SELECT RAISE(ABORT, 'injected failure'); END;")
                    .ok());

    auto failed = pass(engine);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().to_string(), "injected failure");
    const auto cursor = [&](const std::string& path) {
      return count_rows("SELECT offset FROM file_log_cursors WHERE path = '" + path + "'");
    };
    const auto kept = [&](const std::string& prefix) { return issue_with_prefix(issues(), prefix) != nullptr; };
    EXPECT_EQ(kept("event:"), c.event_kept);
    EXPECT_EQ(count_rows("SELECT last_record_id FROM event_bookmarks"), c.event_kept ? 121 : 120);
    EXPECT_EQ(kept("log:file:app.log:"), c.app_kept);
    EXPECT_EQ(cursor(app_log_), c.app_kept ? static_cast<std::int64_t>(fs::file_size(app_log_)) : app_start);
    EXPECT_EQ(kept("log:cbs:"), c.cbs_kept);
    EXPECT_EQ(cursor(cbs_log_), c.cbs_kept ? static_cast<std::int64_t>(fs::file_size(cbs_log_)) : cbs_start);

    ASSERT_TRUE(db->execute_batch("DROP TRIGGER injected;").ok());
    pass_ok(engine);
    pass_ok(engine);
    const auto stored = issues();
    for (const char* prefix : {"event:", "log:file:app.log:", "log:cbs:"}) {
      const Issue* issue = issue_with_prefix(stored, prefix);
      ASSERT_TRUE(issue) << prefix;
      EXPECT_EQ(issue->occurrence_count, 1u) << prefix;
    }
    EXPECT_EQ(cursor(app_log_), static_cast<std::int64_t>(fs::file_size(app_log_)));
    EXPECT_EQ(cursor(cbs_log_), static_cast<std::int64_t>(fs::file_size(cbs_log_)));
  }
}

#ifndef _WIN32  // a pass is killed in a forked child

// A letters-only word for each number, so that every line gets a shape (and an issue) of its own.
std::string word_for(int n) {
  std::string w = "x";
  do {
    w += static_cast<char>('a' + n % 26);
    n /= 26;
  } while (n > 0);
  return w;
}

// Passes killed at random moments while a watched log grows: every appended line ends up
// recorded once, however the kills fall.
TEST_F(ScanPass, KilledPassesLoseNoLineAndCountNoneTwice) {
  // Each child opens the store afresh, which would refill an empty target list with the public
  // defaults: a loopback port that refuses at once stands in.
  const std::string refused = fmt::format("http://127.0.0.1:{}/", mervane_lib::test_support::unused_loopback_port());
  edit_settings([&](AppSettings& s) {
    s.latency_targets = {LatencyTarget::make(refused, "down")};
    s.event_channels = {};
    s.file_log_paths = {cbs_log_};  // a playbook explains its lines: each counts from its first sighting
  });
  store_.reset();  // the children open their own connections; none is shared across the fork
  const std::string db_file = tmp_.file("data/mervane.db");
  auto start_child = [&] {
    return test_support::ForkedChild([&] {
      auto store = store::Store::open(db_file);
      if (!store) ::_exit(2);
      ScanEngine engine(machine());
      for (;;) (void)engine.run_scan_pass(*store, environment_);
    });
  };
  auto cursor = [&] {
    auto db = sqlite::Database::open_read_write_create(db_file);
    auto stmt = db->prepare("SELECT offset FROM file_log_cursors WHERE path = ?1");
    if (!stmt || !stmt->bind(1, cbs_log_)) return std::int64_t{-1};
    auto row = stmt->step();
    return row.ok() && *row ? stmt->get<std::int64_t>(0).value() : std::int64_t{-1};
  };
  // A read may fail while a child is being killed mid-write (the cursor reads as -1): only a read
  // that sees the offset counts, never a second read after it.
  auto wait_for_cursor = [&](std::int64_t at) {
    for (int i = 0; i < 3000; ++i) {
      if (cursor() == at) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };

  test_support::ForkedChild child = start_child();
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(wait_for_cursor(static_cast<std::int64_t>(fs::file_size(cbs_log_))));  // the baseline
  std::mt19937 rng(20);
  std::vector<std::string> lines;
  int kills = 0;
  for (int round = 0; round < 60 && kills < 30; ++round) {
    std::string text;
    for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k) {  // fewer than a file's 5 findings per pass
      lines.push_back("2026-03-01 10:15:30, Error CBS Failed to resolve package " + word_for(static_cast<int>(lines.size())));
      text += lines.back() + "\n";
    }
    append(cbs_log_, text);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 15000));
    if (rng() % 3 != 0) {
      (void)child.stop();
      ++kills;
      child = start_child();
      ASSERT_TRUE(child.started());
    }
    ASSERT_TRUE(wait_for_cursor(static_cast<std::int64_t>(fs::file_size(cbs_log_)))) << "round " << round;
  }
  (void)child.stop();

  auto store = store::Store::open(db_file);
  ASSERT_TRUE(store.ok());
  store_.emplace(std::move(*store));
  ScanEngine engine(machine());
  pass_ok(engine);
  {
    auto db = sqlite::Database::open_read_write_create(db_file);
    auto check = db->prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.ok() && *check->step());
    EXPECT_EQ(*check->get<std::string>(0), "ok");
  }
  std::map<std::string, const Issue*> by_line;
  const auto stored = issues();
  for (const Issue& i : stored)
    if (i.source == "filelog:" + cbs_log_) by_line[i.evidence->substr(i.evidence->rfind('\n') + 1)] = &i;
  EXPECT_EQ(by_line.size(), lines.size());
  for (const std::string& line : lines) {
    auto found = by_line.find(line);
    ASSERT_NE(found, by_line.end()) << line;
    EXPECT_EQ(found->second->occurrence_count, 1u) << line;
  }
  EXPECT_GE(kills, 20);
}

#endif

}  // namespace
}  // namespace mervane_lib::rules
