/*
 * Checks the case-insensitive list helpers and the Store calls that edit lists in the settings
 * row. Each edit returns the saved settings. Ignoring a group, ignoring a log path and excluding a
 * folder also acknowledge the issues they cover. A settings row that cannot be read makes the edit
 * fail and leaves the row as it was.
 */
#include <filesystem>

#include "platform/known_folders.h"
#include "store/store_test_support.h"

namespace mervane_lib::store {
namespace {

using testing::StoreTest;

// Entries are trimmed and compared ignoring case. A match keeps the stored spelling and blank
// entries are dropped. Removal takes only the first match, so of "Log:A", "log:b", "LOG:A" only
// "Log:A" goes.
TEST(SettingsListHelpers, AddAndRemoveIgnoringCase) {
  std::vector<std::string> list = {"Log:A"};
  add_unique_ignore_case(list, " log:a ");
  add_unique_ignore_case(list, "   ");
  add_unique_ignore_case(list, " log:b\t");
  EXPECT_EQ(list, (std::vector<std::string>{"Log:A", "log:b"}));
  list.push_back("LOG:A");
  remove_ignore_case(list, " log:a");
  EXPECT_EQ(list, (std::vector<std::string>{"log:b", "LOG:A"}));
  remove_ignore_case(list, "missing");
  EXPECT_EQ(list.size(), 2u);
}

TEST_F(StoreTest, SettingsListEditsSaveAndAcknowledge) {
  Store store = open();
  auto sys = upsert(store, "e1", "eventlog:System");
  auto saved = store.ignore_group("Event:EventLog:System");
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->ignored_group_keys, std::vector<std::string>{"Event:EventLog:System"});
  EXPECT_TRUE((*store.get_issue(sys.issue.id))->acknowledged);
  auto again = upsert(store, "e1", "eventlog:System");
  // The repeated upsert counts a new occurrence and clears the acknowledgement. Ignoring the key
  // again in other case adds no second entry, yet acknowledges the issue again.
  EXPECT_EQ(store.ignore_group("EVENT:EVENTLOG:SYSTEM")->ignored_group_keys.size(), 1u);
  EXPECT_TRUE((*store.get_issue(again.issue.id))->acknowledged);

  const auto profile = platform::profile_folder();
  ASSERT_TRUE(profile.has_value());
  // A "~/" path is stored as the profile folder, the native separator and the rest as written. So
  // ignoring and unignoring by either form reach the same entry.
  const std::string expanded = *profile + (kNativePathStyle == PathStyle::windows ? "\\" : "/") +
                               "logs/app.log";
  auto file = upsert(store, "f1", "filelog:" + expanded);
  EXPECT_EQ(store.ignore_log_path("~/logs/app.log")->ignored_log_paths, std::vector<std::string>{expanded});
  EXPECT_TRUE((*store.get_issue(file.issue.id))->acknowledged);
  EXPECT_TRUE(store.unignore_log_path("~/logs/app.log")->ignored_log_paths.empty());
  ASSERT_TRUE(store.ignore_log_path(expanded).ok());
  EXPECT_TRUE(store.unignore_log_path(expanded)->ignored_log_paths.empty());

  // Excluding a folder acknowledges its files; excluding a file makes no group acknowledgement.
  const std::string folder = tmp_.file("watched");
  std::filesystem::create_directories(folder);
  const std::string sep = kNativePathStyle == PathStyle::windows ? "\\" : "/";
  auto inside = upsert(store, "w1", "filelog:" + folder + sep + "a.log");
  auto below = upsert(store, "w2", "filelog:" + folder + sep + "sub" + sep + "b.log");
  // This folder's name only begins with the excluded one's. Matching stops at a separator, so this
  // issue stays open.
  auto beside = upsert(store, "w3", "filelog:" + folder + "2" + sep + "c.log");
  EXPECT_EQ(store.exclude_log_path(folder)->excluded_log_paths, std::vector<std::string>{folder});
  EXPECT_TRUE((*store.get_issue(inside.issue.id))->acknowledged);
  EXPECT_TRUE((*store.get_issue(below.issue.id))->acknowledged);
  EXPECT_FALSE((*store.get_issue(beside.issue.id))->acknowledged);
  EXPECT_TRUE(store.unexclude_log_path(folder)->excluded_log_paths.empty());

  // Toggling trims the key, removes it on a match in any case, and ignores a blank key.
  EXPECT_EQ(store.toggle_favorite_group(" live ")->favorite_group_keys, std::vector<std::string>{"live"});
  EXPECT_TRUE(store.toggle_favorite_group("LIVE")->favorite_group_keys.empty());
  EXPECT_TRUE(store.toggle_favorite_group("  ")->favorite_group_keys.empty());

  // This is valid JSON of the wrong shape: the edit fails with the parser's message and the stored
  // row stays '[]'.
  exec("UPDATE settings SET json='[]'");
  EXPECT_EQ(store.ignore_group("live").error().to_string(),
            "invalid length 0, expected struct AppSettings with 24 elements at line 1 column 2");
  EXPECT_EQ(scalar_text("SELECT json FROM settings"), "[]");
}

}  // namespace
}  // namespace mervane_lib::store
