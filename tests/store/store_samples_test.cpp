/*
 * Tests how samples are stored and read back through score_timeline, and how prune removes old
 * samples and old acknowledged issues. Raw rows dated 2000 and 2999 sit on either side of any
 * realistic cutoff.
 */
#include "store/store_test_support.h"

namespace mervane_lib::store {
namespace {

using testing::StoreTest;

TEST_F(StoreTest, SamplesAndTheTimelineWindow) {
  Store store = open();
  MetricsSample m;
  m.cpu_percent = 12.5f;
  m.memory_percent = 40.0f;
  m.disk_free_percent = 70.25f;
  ASSERT_TRUE(store.insert_sample(90, m, 1, 2).ok());
  // An unset wifi value is stored as NULL, which scalar_text shows as "<null>".
  EXPECT_EQ(scalar_text("SELECT wifi FROM samples"), "<null>");
  EXPECT_EQ(scalar_text("SELECT cpu || ',' || memory || ',' || disk_free FROM samples"), "12.5,40.0,70.25");
  m.wifi_signal_percent = 55.5f;
  ASSERT_TRUE(store.insert_sample(80, m, 0, 0).ok());
  exec("INSERT INTO samples (timestamp, score, cpu, memory, disk_free, wifi, critical_count, warning_count) VALUES "
       "('2000-01-01T00:00:00+00:00', 300, 0, 0, 0, NULL, 5, 6)");

  auto day = store.score_timeline(24);
  ASSERT_TRUE(day.ok());
  ASSERT_EQ(day->size(), 2u);
  EXPECT_EQ((*day)[0].score, 90);
  EXPECT_EQ((*day)[0].critical_count, 1u);
  EXPECT_EQ((*day)[1].score, 80);
  EXPECT_LE((*day)[0].timestamp, (*day)[1].timestamp);
  // A negative window returns an empty list rather than an error.
  EXPECT_TRUE(store.score_timeline(-5)->empty());
  EXPECT_TRUE(store.score_timeline(INT64_MIN)->empty());
  // INT64_MAX hours must not overflow the cutoff; all three samples come back.
  auto all = store.score_timeline(INT64_MAX);
  ASSERT_EQ(all->size(), 3u);
  // The stored 300 reads back as 300 & 0xFF, which is 44.
  EXPECT_EQ((*all)[0].score, 300 & 0xFF);
}

TEST_F(StoreTest, PruneRemovesOldSamplesAndOldAcknowledgedIssuesOnly) {
  Store store = open();
  exec("INSERT INTO samples (timestamp, score, cpu, memory, disk_free, critical_count, warning_count) VALUES "
       "('2000-01-01T00:00:00+00:00', 1, 0, 0, 0, 0, 0), ('2999-01-01T00:00:00+00:00', 2, 0, 0, 0, 0, 0)");
  auto old_open = upsert(store, "open", "threshold", "2000-01-01T00:00:00+00:00");
  auto old_acked = upsert(store, "acked", "threshold", "2000-01-01T00:00:00+00:00");
  auto new_acked = upsert(store, "new", "threshold", "2999-01-01T00:00:00+00:00");
  ASSERT_TRUE(store.acknowledge_issue(old_acked.issue.id).ok());
  ASSERT_TRUE(store.acknowledge_issue(new_acked.issue.id).ok());

  ASSERT_TRUE(store.prune(UINT32_MAX).ok());  // a cutoff before any writable time deletes nothing
  EXPECT_EQ(scalar_text("SELECT COUNT(*) FROM samples"), "2");
  // After this prune, only the 2999 sample remains, and of the issues only the acknowledged one
  // from 2000 is removed.
  ASSERT_TRUE(store.prune(30).ok());
  EXPECT_EQ(scalar_text("SELECT COUNT(*) FROM samples"), "1");
  EXPECT_EQ(scalar_text("SELECT group_concat(fingerprint) FROM (SELECT fingerprint FROM issues ORDER BY 1)"),
            "new,open");

  MetricsSample m;
  ASSERT_TRUE(store.insert_sample(50, m, 0, 0).ok());
  // A zero-day window puts the cutoff at the present, which removes the sample just inserted.
  ASSERT_TRUE(store.prune(0).ok());
  EXPECT_EQ(scalar_text("SELECT COUNT(*) FROM samples"), "1");  // only the one from the future
}

}  // namespace
}  // namespace mervane_lib::store
