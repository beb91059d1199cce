#include "collectors/eventlog/collector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <fmt/format.h>

#include "platform/environment.h"
#include "support/fake_event_xml.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#ifndef _WIN32  // the fake event-log utility is a shell script

namespace mervane_lib::collectors::eventlog {
namespace {

namespace fs = std::filesystem;

// A fake wevtutil: prints the file named after the channel (its second argument), or fails
// with the text of "<channel>.fail" on its error stream. It also records its arguments.
constexpr const char* kFakeUtility = R"(#!/bin/sh
dir=$(dirname "$0")
for a in "$@"; do printf '%s\n' "$a"; done > "$dir/last-args"
if [ -f "$dir/$2.fail" ]; then cat "$dir/$2.fail" >&2; exit 5; fi
cat "$dir/$2.xml" 2>/dev/null
exit 0
)";

std::string event(std::int64_t record, std::uint32_t id, const std::string& provider, int level) {
  return test_support::event_xml(record, id, provider, level);
}

class EventCollector : public ::testing::Test {
protected:
  void SetUp() override {
    tools_ = tmp_.str() + "/tools";
    tmp_.write("tools/wevtutil", kFakeUtility);
    fs::permissions(tools_ + "/wevtutil", fs::perms::owner_all);
    path_.emplace("PATH", tools_ + ":" + platform::get_env("PATH").value_or("/usr/bin:/bin"));
    auto store = store::Store::open(tmp_.file("data/mervane.db"));
    ASSERT_TRUE(store.ok()) << store.error().to_string();
    store_.emplace(std::move(*store));
  }
  void channel_output(const std::string& channel, const std::string& xml) { tmp_.write("tools/" + channel + ".xml", xml); }
  // The findings of one pass, each channel's bookmark move stored as the scan pass stores it.
  Result<std::vector<rules::Finding>> collect(const std::vector<std::string>& channels) {
    auto batches = collect_event_log_findings(*store_, channels);
    if (!batches) return std::move(batches).error();
    std::vector<rules::Finding> found;
    for (auto& batch : *batches) {
      EXPECT_TRUE(store_event_bookmark(*store_, batch).ok());
      for (auto& f : batch.findings) found.push_back(std::move(f));
    }
    return found;
  }
  std::optional<std::pair<std::string, std::int64_t>> bookmark(const std::string& channel) {
    return *store_->get_event_bookmark(channel);
  }

  test_support::TempDir tmp_;
  std::string tools_;
  std::optional<test_support::ScopedEnv> path_;
  std::optional<store::Store> store_;
};

TEST_F(EventCollector, BaselineThenOnlyNewEvents) {
  channel_output("System", event(120, 41, "Microsoft-Windows-Kernel-Power", 1) + event(119, 7, "Disk", 2));
  channel_output("Application", "");
  auto first = collect({"System", "Application"});
  ASSERT_TRUE(first.ok()) << first.error().to_string();
  EXPECT_TRUE(first->empty());
  EXPECT_EQ(bookmark("System"), std::make_pair(std::string("record:120"), std::int64_t{120}));
  EXPECT_EQ(bookmark("Application"), std::make_pair(std::string("record:0"), std::int64_t{0}));

  channel_output("System", event(122, 7, "Disk", 2) + event(121, 1, "Info", 4) + event(120, 41, "Microsoft-Windows-Kernel-Power", 1));
  auto second = collect({"System", "Application"});
  ASSERT_TRUE(second.ok());
  ASSERT_EQ(second->size(), 1u);
  EXPECT_EQ((*second)[0].source, "eventlog:System");
  EXPECT_EQ((*second)[0].category, Category::storage);
  EXPECT_EQ(bookmark("System")->second, 122);

  auto third = collect({"System"});
  EXPECT_TRUE(third->empty());

  std::ifstream args(tools_ + "/last-args");
  std::string all((std::istreambuf_iterator<char>(args)), {});
  EXPECT_EQ(all, "qe\nSystem\n/c:40\n/rd:true\n/f:xml\n/q:*[System[(Level=1 or Level=2 or Level=3)]]\n");
}

TEST_F(EventCollector, FailingQueriesAreSkippedWithWarnings) {
  tmp_.write("tools/Security.fail", "Access is denied.\n");
  channel_output("System", event(5, 7, "Disk", 2));
  test_support::LogCapture logs;
  auto r = collect({"Security", "-bad", "System"});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->empty());
  EXPECT_FALSE(bookmark("Security").has_value());
  EXPECT_FALSE(bookmark("-bad").has_value());
  EXPECT_EQ(bookmark("System")->second, 5);
  const auto events = logs.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].level, logging::Level::Warn);
  EXPECT_EQ(events[0].target, "mervane_lib::collectors::eventlog");
  EXPECT_EQ(events[0].message, "wevtutil query failed for Security: Access is denied.\n");
  EXPECT_EQ(events[1].message, "skip event channel -bad: the name begins with an option character");
}

TEST_F(EventCollector, MissingUtilityWarnsPerChannel) {
  test_support::ScopedEnv no_tools("PATH", tmp_.str() + "/empty");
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
  std::string pad(2 << 20, ' ');
  tmp_.write("tools/System.xml", pad + many + pad);
  auto r = collect({"System"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(bookmark("System")->second, 40);
}

}  // namespace
}  // namespace mervane_lib::collectors::eventlog

#endif
