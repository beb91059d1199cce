/*
 * Tests sample storage and the score timeline window, pruning, bookmarks and cursors, and the
 * settings-list edits that Store builds on AppSettings. The case-insensitive list helpers trim
 * their input and skip blanks. The ignore, exclude and favorite operations save the settings and
 * acknowledge the issues they cover. Issues come from the fixture's upsert, given a fingerprint, a
 * source and optionally a time, and are read back through get_issue or plain SQL.
 */
#include <filesystem>

#include "platform/known_folders.h"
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
  // scalar_text shows NULL as "<null>": a wifi_signal_percent left unset is stored as NULL.
  EXPECT_EQ(scalar_text("SELECT wifi FROM samples"), "<null>");
  // Concatenating in SQL shows each stored value as text, e.g. 40.0 for the memory figure.
  EXPECT_EQ(scalar_text("SELECT cpu || ',' || memory || ',' || disk_free FROM samples"), "12.5,40.0,70.25");
  m.wifi_signal_percent = 55.5f;
  ASSERT_TRUE(store.insert_sample(80, m, 0, 0).ok());
  // A row dated 2000 with score 300 lies outside a 24-hour window but inside an INT64_MAX-hour
  // one.
  exec("INSERT INTO samples (timestamp, score, cpu, memory, disk_free, wifi, critical_count, warning_count) VALUES "
       "('2000-01-01T00:00:00+00:00', 300, 0, 0, 0, NULL, 5, 6)");

  // The two samples just inserted come back oldest first, with their counts.
  auto day = store.score_timeline(24);
  ASSERT_TRUE(day.ok());
  ASSERT_EQ(day->size(), 2u);
  EXPECT_EQ((*day)[0].score, 90);
  EXPECT_EQ((*day)[0].critical_count, 1u);
  EXPECT_EQ((*day)[1].score, 80);
  EXPECT_LE((*day)[0].timestamp, (*day)[1].timestamp);
  // Negative windows, INT64_MIN included, give an empty list. INT64_MAX must not overflow the
  // cutoff and returns all three rows.
  EXPECT_TRUE(store.score_timeline(-5)->empty());
  EXPECT_TRUE(store.score_timeline(INT64_MIN)->empty());
  auto all = store.score_timeline(INT64_MAX);
  ASSERT_EQ(all->size(), 3u);
  // The stored 300 reads back as 300 & 0xFF, which is 44.
  EXPECT_EQ((*all)[0].score, 300 & 0xFF);
}

TEST_F(StoreTest, BookmarksAndCursorsReplaceBothValues) {
  Store store = open();
  EXPECT_EQ(*store.get_event_bookmark("System"), std::nullopt);
  ASSERT_TRUE(store.set_event_bookmark("System", "<b1>", 10).ok());
  ASSERT_TRUE(store.set_event_bookmark("System", "<b2>", 12).ok());
  EXPECT_EQ(*store.get_event_bookmark("System"), (std::pair<std::string, std::int64_t>("<b2>", 12)));
  // Keys differ by case here, so the lookup finds nothing.
  EXPECT_EQ(*store.get_event_bookmark("system"), std::nullopt);

  ASSERT_TRUE(store.set_file_cursor("/l/a.log", 100, "fp").ok());
  auto cursor = *store.get_file_cursor("/l/a.log");
  ASSERT_TRUE(cursor.has_value());
  EXPECT_EQ(cursor->offset, 100);
  EXPECT_EQ(cursor->fingerprint, "fp");
  ASSERT_TRUE(store.set_file_cursor("/l/a.log", 7, std::nullopt).ok());
  cursor = *store.get_file_cursor("/l/a.log");
  EXPECT_EQ(cursor->offset, 7);
  EXPECT_EQ(cursor->fingerprint, std::nullopt);
  // Cursor paths are matched case-sensitively too.
  EXPECT_EQ(*store.get_file_cursor("/L/a.log"), std::nullopt);
}

TEST_F(StoreTest, PruneRemovesOldSamplesAndOldAcknowledgedIssuesOnly) {
  Store store = open();
  exec("INSERT INTO samples (timestamp, score, cpu, memory, disk_free, critical_count, warning_count) VALUES "
       "('2000-01-01T00:00:00+00:00', 1, 0, 0, 0, 0, 0), ('2999-01-01T00:00:00+00:00', 2, 0, 0, 0, 0, 0)");
  // The third argument sets the issue's time, so both old issues date from 2000 and the new one
  // from 2999.
  auto old_open = upsert(store, "open", "threshold", "2000-01-01T00:00:00+00:00");
  auto old_acked = upsert(store, "acked", "threshold", "2000-01-01T00:00:00+00:00");
  auto new_acked = upsert(store, "new", "threshold", "2999-01-01T00:00:00+00:00");
  ASSERT_TRUE(store.acknowledge_issue(old_acked.issue.id).ok());
  ASSERT_TRUE(store.acknowledge_issue(new_acked.issue.id).ok());

  ASSERT_TRUE(store.prune(UINT32_MAX).ok());  // a cutoff before any writable time deletes nothing
  EXPECT_EQ(scalar_text("SELECT COUNT(*) FROM samples"), "2");
  // A 30-day cutoff removes the 2000 sample. Of the issues, only the old acknowledged one goes:
  // the old open one and the new acknowledged one both stay.
  ASSERT_TRUE(store.prune(30).ok());
  EXPECT_EQ(scalar_text("SELECT COUNT(*) FROM samples"), "1");
  EXPECT_EQ(scalar_text("SELECT group_concat(fingerprint) FROM (SELECT fingerprint FROM issues ORDER BY 1)"),
            "new,open");

  MetricsSample m;
  ASSERT_TRUE(store.insert_sample(50, m, 0, 0).ok());
  // A zero-day window puts the cutoff at the present, so the sample inserted just now is removed
  // as well.
  ASSERT_TRUE(store.prune(0).ok());
  EXPECT_EQ(scalar_text("SELECT COUNT(*) FROM samples"), "1");  // only the one from the future
}

TEST(SettingsListHelpers, AddAndRemoveIgnoringCase) {
  std::vector<std::string> list = {"Log:A"};
  // The entry is trimmed and compared ignoring case, so it matches "Log:A" and the list keeps the
  // existing spelling.
  add_unique_ignore_case(list, " log:a ");
  // An entry that is blank after trimming is not added.
  add_unique_ignore_case(list, "   ");
  add_unique_ignore_case(list, " log:b\t");
  EXPECT_EQ(list, (std::vector<std::string>{"Log:A", "log:b"}));
  list.push_back("LOG:A");
  // Only the first case-insensitive match is removed; the later "LOG:A" stays.
  remove_ignore_case(list, " log:a");
  EXPECT_EQ(list, (std::vector<std::string>{"log:b", "LOG:A"}));
  remove_ignore_case(list, "missing");
  EXPECT_EQ(list.size(), 2u);
}

TEST_F(StoreTest, SettingsListEditsSaveAndAcknowledge) {
  Store store = open();
  auto sys = upsert(store, "e1", "eventlog:System");
  // ignore_group saves the key and acknowledges the existing issue from eventlog:System, so that
  // source falls under this key.
  auto saved = store.ignore_group("Event:EventLog:System");
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->ignored_group_keys, std::vector<std::string>{"Event:EventLog:System"});
  EXPECT_TRUE((*store.get_issue(sys.issue.id))->acknowledged);
  auto again = upsert(store, "e1", "eventlog:System");
  // The upper-case key matches the stored one, so nothing is added, and the re-raised issue is
  // acknowledged again.
  EXPECT_EQ(store.ignore_group("EVENT:EVENTLOG:SYSTEM")->ignored_group_keys.size(), 1u);
  EXPECT_TRUE((*store.get_issue(again.issue.id))->acknowledged);

  const auto profile = platform::profile_folder();
  ASSERT_TRUE(profile.has_value());
  const std::string expanded = *profile + (platform::kNativePathStyle == platform::PathStyle::windows ? "\\" : "/") +
                               "logs/app.log";
  auto file = upsert(store, "f1", "filelog:" + expanded);
  // "~/" is expanded to the profile folder before saving, and issues on that file are
  // acknowledged.
  EXPECT_EQ(store.ignore_log_path("~/logs/app.log")->ignored_log_paths, std::vector<std::string>{expanded});
  EXPECT_TRUE((*store.get_issue(file.issue.id))->acknowledged);
  // The tilde form removes the stored expanded path because both expand to the same text.
  EXPECT_TRUE(store.unignore_log_path("~/logs/app.log")->ignored_log_paths.empty());
  ASSERT_TRUE(store.ignore_log_path(expanded).ok());
  EXPECT_TRUE(store.unignore_log_path(expanded)->ignored_log_paths.empty());

  // Excluding a folder acknowledges its files; excluding a file makes no group acknowledgement.
  const std::string folder = tmp_.file("watched");
  std::filesystem::create_directories(folder);
  const std::string sep = platform::kNativePathStyle == platform::PathStyle::windows ? "\\" : "/";
  auto inside = upsert(store, "w1", "filelog:" + folder + sep + "a.log");
  auto below = upsert(store, "w2", "filelog:" + folder + sep + "sub" + sep + "b.log");
  // The folder name with "2" appended starts with the same text but is a sibling, so matching goes
  // by whole path components.
  auto beside = upsert(store, "w3", "filelog:" + folder + "2" + sep + "c.log");
  EXPECT_EQ(store.exclude_log_path(folder)->excluded_log_paths, std::vector<std::string>{folder});
  EXPECT_TRUE((*store.get_issue(inside.issue.id))->acknowledged);
  EXPECT_TRUE((*store.get_issue(below.issue.id))->acknowledged);
  EXPECT_FALSE((*store.get_issue(beside.issue.id))->acknowledged);
  EXPECT_TRUE(store.unexclude_log_path(folder)->excluded_log_paths.empty());

  // Toggling trims the key, a second toggle removes it even in a different case, and a blank key
  // changes nothing.
  EXPECT_EQ(store.toggle_favorite_group(" live ")->favorite_group_keys, std::vector<std::string>{"live"});
  EXPECT_TRUE(store.toggle_favorite_group("LIVE")->favorite_group_keys.empty());
  EXPECT_TRUE(store.toggle_favorite_group("  ")->favorite_group_keys.empty());

  // '[]' is JSON but not a settings object. The edit fails with the parse error and leaves the row
  // unchanged.
  exec("UPDATE settings SET json='[]'");
  EXPECT_EQ(store.ignore_group("live").error().to_string(),
            "invalid length 0, expected struct AppSettings with 24 elements at line 1 column 2");
  EXPECT_EQ(scalar_text("SELECT json FROM settings"), "[]");
}

}  // namespace
}  // namespace mervane_lib::store
