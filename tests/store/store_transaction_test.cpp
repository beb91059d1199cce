/*
 * Tests how the store's write transactions behave. A body that returns an error rolls back every
 * write made inside it, and a body that succeeds commits them together. Log entries raised while
 * the store waits for or holds the SQLite write lock are buffered and reach the activity log only
 * after the commit. A settings edit blocked by another connection's BEGIN IMMEDIATE fails with
 * SQLite's own error and changes nothing. Each test opens its store through StoreTest and uses
 * raw() connections to take the lock or to read committed rows back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "logging/activity_log_hold.h"
#include "logging/log.h"
#include "logging/logbook.h"
#include "logging/logbook_sink.h"
#include "store/store_test_support.h"

namespace mervane_lib::store {
namespace {

using testing::StoreTest;

TEST_F(StoreTest, WriteTransactionKeepsAllOrNothing) {
  Store store = open();
  auto record = [&](const std::string& fingerprint) {
    return store.upsert_issue(fingerprint, "t", "s", Severity::warning, Category::other, {}, std::nullopt,
                              "threshold", std::nullopt, std::nullopt);
  };
  // The body writes an issue and a file cursor and then fails, so the test can check that neither
  // write survives; the body's error comes back from write_transaction unchanged.
  Status failed = store.write_transaction([&]() -> Status {
    if (auto r = record("tx:first"); !r) return std::move(r).error();
    if (Status c = store.set_file_cursor("/var/log/a.log", 10, std::nullopt); !c) return c;
    return Error("stopped");
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().to_string(), "stopped");
  // scalar_text reads through a second connection, which sees only committed rows, so zero here
  // shows the upsert was rolled back.
  EXPECT_EQ(scalar_text("SELECT COUNT(*) FROM issues"), "0");
  EXPECT_EQ(scalar_text("SELECT COUNT(*) FROM file_log_cursors"), "0");

  // The same two writes in a body that succeeds: occurrence_count of 1 rather than 2 also shows
  // that the failed attempt left no row behind.
  ASSERT_TRUE(store
                  .write_transaction([&]() -> Status {
                    if (auto r = record("tx:first"); !r) return std::move(r).error();
                    return store.set_file_cursor("/var/log/a.log", 10, std::nullopt);
                  })
                  .ok());
  EXPECT_EQ(scalar_text("SELECT occurrence_count FROM issues"), "1");
  EXPECT_EQ(scalar_text("SELECT offset FROM file_log_cursors"), "10");
}

// The activity log writes through a connection of its own: an entry raised while the store
// holds its write lock would wait out the busy time-out and then be lost.
TEST_F(StoreTest, EntriesRaisedInsideAWriteTransactionReachTheActivityLog) {
  Store store = open();
  logging::Logbook book([this] { return tmp_.str(); });
  std::vector<std::pair<logging::Filter, std::unique_ptr<logging::Sink>>> sinks;
  sinks.emplace_back(logging::Filter::parse("trace"),
                     std::make_unique<logging::LogbookSink>([&]() -> logging::Logbook& { return book; }));
  logging::replace_sinks_for_testing(std::move(sinks));
  ASSERT_TRUE(store
                  .write_transaction([&]() -> Status {
                    logging::info("mervane_lib::store", "inside the transaction");
                    EXPECT_TRUE(book.buffered_entries().empty());  // held back until the commit
                    return store.set_file_cursor("/var/log/a.log", 10, std::nullopt);
                  })
                  .ok());
  logging::replace_sinks_for_testing({});
  const auto entries = book.buffered_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].message, "inside the transaction");
  // The buffered entry's id equals the id of the activity_log row with that message, so the entry
  // was written to that table once the transaction committed.
  EXPECT_EQ(scalar_text("SELECT id FROM activity_log WHERE message = 'inside the transaction'"),
            std::to_string(entries[0].id));
}

// The upsert of a finding is a write path like the others: while it waits for the write lock and
// holds it, entries for the activity log are held back.
TEST_F(StoreTest, AnUpsertHoldsBackTheActivityLogWhileItWaitsForTheLock) {
  Store store = open();
  auto holder = raw();
  // BEGIN IMMEDIATE on the second connection takes the write lock first, so the upsert on the
  // writer thread has to wait for it.
  ASSERT_TRUE(holder.execute_batch("BEGIN IMMEDIATE;").ok());
  std::thread writer([&] { (void)upsert(store, "tx:held", "threshold"); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  bool held = false;
  // Polls for up to three seconds until the hold shows while the upsert waits; the lock is
  // released afterwards either way, so the writer can finish and be joined.
  while (!(held = logging::activity_log_held()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(holder.execute_batch("ROLLBACK;").ok());
  writer.join();
  EXPECT_TRUE(held);
  // Once the upsert has committed, the hold is lifted again.
  EXPECT_FALSE(logging::activity_log_held());
  EXPECT_EQ(scalar_text("SELECT COUNT(*) FROM issues WHERE fingerprint = 'tx:held'"), "1");
}

TEST_F(StoreTest, SettingsEditThatCannotGetTheLockFailsWithTheDatabaseError) {
  Store store = open();
  auto holder = raw();
  ASSERT_TRUE(holder.execute_batch("BEGIN IMMEDIATE;").ok());
  auto edited = store.ignore_group("log:c:/logs");  // waits out the busy time-out
  ASSERT_FALSE(edited.ok());
  EXPECT_EQ(edited.error().to_string(), "database is locked");
  ASSERT_TRUE(holder.execute_batch("ROLLBACK;").ok());
  // The failed edit left the ignored group keys as they were: empty.
  EXPECT_TRUE(store.load_settings()->ignored_group_keys.empty());
}

}  // namespace
}  // namespace mervane_lib::store
