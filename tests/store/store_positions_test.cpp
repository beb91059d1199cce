/*
 * Checks that event bookmarks and file cursors are keyed by the exact, case-sensitive name. Each
 * set replaces both stored values, and a nullopt fingerprint clears the earlier one.
 */
#include "store/store_test_support.h"

namespace mervane_lib::store {
namespace {

using testing::StoreTest;

TEST_F(StoreTest, BookmarksAndCursorsReplaceBothValues) {
  Store store = open();
  EXPECT_EQ(*store.get_event_bookmark("System"), std::nullopt);
  ASSERT_TRUE(store.set_event_bookmark("System", "<b1>", 10).ok());
  ASSERT_TRUE(store.set_event_bookmark("System", "<b2>", 12).ok());
  EXPECT_EQ(*store.get_event_bookmark("System"), (std::pair<std::string, std::int64_t>("<b2>", 12)));
  // A lookup that differs only in case misses, so bookmark keys are case-sensitive.
  EXPECT_EQ(*store.get_event_bookmark("system"), std::nullopt);

  ASSERT_TRUE(store.set_file_cursor("/l/a.log", 100, "fp").ok());
  auto cursor = *store.get_file_cursor("/l/a.log");
  ASSERT_TRUE(cursor.has_value());
  EXPECT_EQ(cursor->offset, 100);
  EXPECT_EQ(cursor->fingerprint, "fp");
  // Passing nullopt replaces the stored "fp"; the earlier fingerprint does not survive.
  ASSERT_TRUE(store.set_file_cursor("/l/a.log", 7, std::nullopt).ok());
  cursor = *store.get_file_cursor("/l/a.log");
  EXPECT_EQ(cursor->offset, 7);
  EXPECT_EQ(cursor->fingerprint, std::nullopt);
  EXPECT_EQ(*store.get_file_cursor("/L/a.log"), std::nullopt);
}

}  // namespace
}  // namespace mervane_lib::store
