// Entries the activity log has recorded are in the database even when the process is killed
// right after recording them.
#ifndef _WIN32

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "logging/logbook.h"
#include "sqlite/database.h"
#include "support/forked_child.h"
#include "support/temp_dir.h"

namespace mervane_lib::logging {
namespace {

// The child records 100 entries and then sends itself SIGKILL, so no destructor or close code
// runs. The parent's checks see only what each record() call had already left on disk.
TEST(LogbookCrash, EntriesOutliveAKilledProcess) {
  test_support::TempDir dir("mervane-logbook-crash-");
  test_support::ForkedChild child([&] {
    Logbook book([&] { return dir.str(); });
    for (int i = 0; i < 100; ++i) book.record("DEBUG", "mervane_lib::test", "entry " + std::to_string(i), std::nullopt);
    ::kill(::getpid(), SIGKILL);
  });
  ASSERT_TRUE(child.started());
  // WIFSIGNALED shows the child ended by the signal, and not by an exit that could have run
  // cleanup.
  ASSERT_TRUE(WIFSIGNALED(child.wait()));

  auto db = sqlite::Database::open_read_write_create((std::filesystem::path(dir.str()) / "mervane.db").string());
  ASSERT_TRUE(db.ok());
  auto check = db->prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check.ok() && check->step().ok());
  EXPECT_EQ(*check->get<std::string>(0), "ok");
  // Compared as text, "entry 99" is the greatest of "entry 0" to "entry 99". So MAX shows that the
  // last recorded entry arrived.
  auto count = db->prepare("SELECT COUNT(*), MAX(message) FROM activity_log");
  ASSERT_TRUE(count.ok() && count->step().ok());
  EXPECT_EQ(*count->get<std::int64_t>(0), 100);
  EXPECT_EQ(*count->get<std::string>(1), "entry 99");
}

}  // namespace
}  // namespace mervane_lib::logging

#endif
