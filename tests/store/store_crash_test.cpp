// A process killed in the middle of writing leaves a database that opens and checks clean.
#ifndef _WIN32

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "store/store_test_support.h"

namespace mervane_lib::store {
namespace {

using testing::StoreTest;

TEST_F(StoreTest, KilledWriterLeavesAValidDatabase) {
  { Store init = open(); }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto store = Store::open(db_path());
    if (!store) ::_exit(2);
    for (std::uint64_t i = 0;; ++i) {
      (void)store->upsert_issue("crash:" + std::to_string(i % 500), "t", "s", Severity::warning, Category::other,
                                {"x"}, std::string(200, 'e'), "threshold", std::nullopt, std::nullopt);
      (void)store->insert_sample(50, MetricsSample{}, 0, 0);
    }
  }
  // Kill it once it is surely writing: after its first issue is in, however loaded the machine.
  for (int i = 0; i < 600 && scalar_text("SELECT COUNT(*) FROM issues") == "0"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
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
