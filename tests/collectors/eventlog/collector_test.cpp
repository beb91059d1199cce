/*
 * Drives collect_event_log_findings with a real store in a temporary folder and a fake event
 * utility that replays canned XML or failures per channel. The fixture's collect helper stores
 * each batch's bookmark after the pass, as the scan pass does, so successive calls show the
 * baseline-then-new-events cycle. Other tests cover a failing or missing utility, refused channel
 * names, very large output, and when each channel's bookmark is read.
 */
#include "collectors/eventlog/collector.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "engine/collector_positions.h"
#include "playbooks/loader.h"
#include "support/fake_event_utility.h"
#include "support/fake_event_xml.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace mervane_lib::collectors::eventlog {
namespace {

std::string event(std::int64_t record, std::uint32_t id, const std::string& provider, int level) {
  return test_support::event_xml(record, id, provider, level);
}

class EventCollector : public ::testing::Test {
protected:
  void SetUp() override {
    // store_ is an optional so it can be filled only once open succeeds; a failed open stops the
    // test here.
    auto store = store::Store::open(tmp_.file("data/mervane.db"));
    ASSERT_TRUE(store.ok()) << store.error().to_string();
    store_.emplace(std::move(*store));
  }
  void channel_output(const std::string& channel, const std::string& xml) { utility_.reply(channel, xml); }
  // The findings of one pass, each channel's bookmark move stored as the scan pass stores it.
  Result<std::vector<Finding>> collect(const std::vector<std::string>& channels) {
    // Bookmarks are read from the fixture's store, and playbooks come from the process-wide
    // playbook source.
    auto batches =
        collect_event_log_findings(engine::event_bookmark_reader(*store_), channels, playbooks::process_playbook_source());
    // A collection error is returned before any bookmark is stored.
    if (!batches) return std::move(batches).error();
    std::vector<Finding> found;
    for (auto& batch : *batches) {
      EXPECT_TRUE(engine::store_event_bookmark(*store_, batch).ok());
      for (auto& f : batch.findings) found.push_back(std::move(f));
    }
    return found;
  }
  std::optional<std::pair<std::string, std::int64_t>> bookmark(const std::string& channel) {
    // Gives the stored bookmark text and record number, or nullopt when the channel has none.
    return *store_->get_event_bookmark(channel);
  }

  test_support::TempDir tmp_;
  test_support::FakeEventUtility utility_{tmp_};
  std::optional<store::Store> store_;
};

TEST_F(EventCollector, BaselineThenOnlyNewEvents) {
  // Events are listed newest first, matching the reverse-direction flag in the query.
  channel_output("System", event(120, 41, "Microsoft-Windows-Kernel-Power", 1) + event(119, 7, "Disk", 2));
  channel_output("Application", "");
  // The first pass only sets a baseline: no findings, and each channel's bookmark lands on its
  // highest record, 'record:0' for the empty channel.
  auto first = collect({"System", "Application"});
  ASSERT_TRUE(first.ok()) << first.error().to_string();
  EXPECT_TRUE(first->empty());
  EXPECT_EQ(bookmark("System"), std::make_pair(std::string("record:120"), std::int64_t{120}));
  EXPECT_EQ(bookmark("Application"), std::make_pair(std::string("record:0"), std::int64_t{0}));

  // Record 120 is not above the bookmark, and 121 is level 4 (info), so only 122 is reported.
  channel_output("System", event(122, 7, "Disk", 2) + event(121, 1, "Info", 4) + event(120, 41, "Microsoft-Windows-Kernel-Power", 1));
  auto second = collect({"System", "Application"});
  ASSERT_TRUE(second.ok());
  ASSERT_EQ(second->size(), 1u);
  EXPECT_EQ((*second)[0].source, "eventlog:System");
  // The Disk provider maps to the storage category.
  EXPECT_EQ((*second)[0].category, Category::storage);
  EXPECT_EQ(bookmark("System")->second, 122);

  // With the same output, nothing lies above 122, so nothing is reported.
  auto third = collect({"System"});
  EXPECT_TRUE(third->empty());

  // The fake receives one argument per line: 40 events, newest first, as XML, levels 1 to 3 only.
  EXPECT_EQ(utility_.last_arguments(), "qe\nSystem\n/c:40\n/rd:true\n/f:xml\n/q:*[System[(Level=1 or Level=2 or Level=3)]]\n");
}

TEST_F(EventCollector, FailingQueriesAreSkippedWithWarnings) {
  utility_.fail("Security", "Access is denied.\n");
  channel_output("System", event(5, 7, "Disk", 2));
  test_support::LogCapture logs;
  // Security fails inside the utility and '-bad' is refused before any run, yet System still
  // records its baseline bookmark.
  auto r = collect({"Security", "-bad", "System"});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->empty());
  EXPECT_FALSE(bookmark("Security").has_value());
  EXPECT_FALSE(bookmark("-bad").has_value());
  EXPECT_EQ(bookmark("System")->second, 5);
  const auto events = logs.events();
  // The two warnings come in channel order, and the utility's error text is passed through with
  // its newline.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].level, logging::Level::Warn);
  EXPECT_EQ(events[0].target, "mervane_lib::collectors::eventlog");
  EXPECT_EQ(events[0].message, "wevtutil query failed for Security: Access is denied.\n");
  EXPECT_EQ(events[1].message, "skip event channel -bad: the name begins with an option character");
}

TEST_F(EventCollector, MissingUtilityWarnsPerChannel) {
  // With the utility gone, each channel warns on its own and the collection still succeeds, with
  // no bookmarks stored.
  utility_.remove();
  test_support::LogCapture logs;
  auto r = collect({"System", "Application"});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->empty());
  const auto events = logs.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].message, "wevtutil failed to start for channel System");
  EXPECT_EQ(events[1].message, "wevtutil failed to start for channel Application");
  EXPECT_FALSE(bookmark("System").has_value());
}

TEST_F(EventCollector, HugeOutputOnBothStreams) {
  std::string many;
  for (int i = 1; i <= 40; ++i) many += event(i, 7, "Disk", 2);
  // 2 << 20 is 2,097,152 spaces, placed before and after the 40 events. The whole output must be
  // read for the bookmark to reach record 40.
  std::string pad(2 << 20, ' ');
  channel_output("System", pad + many + pad);
  auto r = collect({"System"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(bookmark("System")->second, 40);
}

// A channel's bookmark is read when the collector reaches the channel, after its name is checked
// and before it is queried; a failed read fails the collection there.
TEST_F(EventCollector, BookmarkIsReadPerChannelAndAFailedReadFails) {
  channel_output("System", event(5, 7, "Disk", 2));
  std::vector<std::string> asked;
  // The stub records each channel it is asked about and fails only for Broken.
  auto read_bookmark = [&](const std::string& channel) -> Result<std::optional<std::int64_t>> {
    asked.push_back(channel);
    if (channel == "Broken") return Error("bookmark unreadable");
    return std::optional<std::int64_t>(4);
  };
  auto r = collect_event_log_findings(read_bookmark, {"-bad", "System", "Broken", "Application"},
                                      playbooks::PlaybookSource());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), "bookmark unreadable");
  // '-bad' is refused before its bookmark is read, and Application is never reached after the
  // failure.
  EXPECT_EQ(asked, (std::vector<std::string>{"System", "Broken"}));
  EXPECT_TRUE(utility_.last_arguments().starts_with("qe\nSystem\n"));  // Broken was never queried
}

}  // namespace
}  // namespace mervane_lib::collectors::eventlog
