// A process killed in the middle of writing leaves a database that opens and checks clean.
#ifndef _WIN32

#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "store/store_test_support.h"
#include "support/forked_child.h"

namespace mervane_lib::store {
namespace {

using testing::StoreTest;

// The issues a running writer has committed so far; 0 while the database cannot be read (the
// writer may hold it for a moment).
std::int64_t issue_count(const std::string& db_path) {
  auto db = sqlite::Database::open_read_write_create(db_path);
  if (!db) return 0;
  auto stmt = db->prepare("SELECT COUNT(*) FROM issues");
  if (!stmt) return 0;
  auto row = stmt->step();
  if (!row || !*row) return 0;
  auto count = stmt->get<std::int64_t>(0);
  return count ? *count : 0;
}

TEST_F(StoreTest, KilledWriterLeavesAValidDatabase) {
  { Store init = open(); }
  test_support::ForkedChild child([&] {
    auto store = Store::open(db_path());
    if (!store) ::_exit(2);
    for (std::uint64_t i = 0;; ++i) {
      (void)store->upsert_issue("crash:" + std::to_string(i % 500), "t", "s", Severity::warning, Category::other,
                                {"x"}, std::string(200, 'e'), "threshold", std::nullopt, std::nullopt);
      (void)store->insert_sample(50, MetricsSample{}, 0, 0);
    }
  });
  ASSERT_TRUE(child.started());
  // Kill it once it is surely writing: after its first issue is in, however loaded the machine.
  for (int i = 0; i < 600 && issue_count(db_path()) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int status = child.stop();
  ASSERT_TRUE(WIFSIGNALED(status));

  Store store = open();
  EXPECT_EQ(scalar_text("PRAGMA integrity_check"), "ok");
  auto issues = store.list_issues(true);
  ASSERT_TRUE(issues.ok()) << issues.error().to_string();
  EXPECT_FALSE(issues->empty());
}

}  // namespace
}  // namespace mervane_lib::store

#endif
