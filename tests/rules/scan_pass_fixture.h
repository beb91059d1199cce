/*
 * Runs scan passes against a real store kept in a temporary data folder, which MERVANE_DATA_DIR
 * points to while the fixture lives. SetUp seeds two watched logs and one System event reply, then
 * opens the store. It then rewrites the saved settings so that only those sources are watched.
 * Between passes, helpers append lines or events, and afterwards they read back issues and row
 * counts. Tests build a ScanEngine from machine(), whose disk free space comes from disk_free_.
 * They run it with pass or pass_ok, which hand the fixture's one store and sampling environment to
 * the engine.
 */
#pragma once

// The scan pass over a real store in a temporary data folder: two watched logs, one event channel
// read through a fake utility, and a fake machine whose figures each test sets.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/fake_system_info.h"
#include "engine/metrics_sample.h"
#include "rules/scan_engine.h"
#include "settings/app_settings.h"
#include "sqlite/database.h"
#include "store/store.h"
#include "support/fake_event_utility.h"
#include "support/fake_event_xml.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mervane_lib::rules::testing {

namespace fs = std::filesystem;
using engine::testing::FakeSystemInfo;
using test_support::CapturedEvent;
using Fields = std::vector<std::pair<std::string, std::string>>;

// The fake machine's memory and disk sizes are multiples of this, 2^30 bytes.
inline constexpr std::uint64_t GiB = 1ull << 30;

// Builds event XML from a record number, an event id, a provider and a level, so tests need not
// spell out the XML.
inline std::string event(std::int64_t record, std::uint32_t id, const std::string& provider, int level) {
  return test_support::event_xml(record, id, provider, level);
}

// Two error lines that differ only in their user number; the tests expect them to end in one
// stored issue.
inline const std::string kQuotaLines = "ERROR: quota exceeded for user 1001\nERROR: quota exceeded for user 7\n";
// The tests expect this line to become a log:cbs: issue that needs no triage.
inline const std::string kCbsLine = "2026-03-01 10:15:30, Error CBS Failed to resolve package [HRESULT = 0x800f0831]\n";

class ScanPass : public ::testing::Test {
protected:
  // Members are built in declaration order, so tmp_ exists before data_env_ and utility_ use it.
  // The data folder variable is also set before SetUp opens the store.
  ScanPass() : data_env_("MERVANE_DATA_DIR", tmp_.file("data")), utility_(tmp_) {}

  void SetUp() override {
    // These old failures exist before the first pass, and the first test expects that pass to
    // report none of them.
    app_log_ = tmp_.write("logs/app.log", "ERROR: an old failure\nERROR: an old failure\n");
    cbs_log_ = tmp_.write("logs/CBS/CBS.log", kCbsLine);
    // Record 120, id 7, provider Disk, level 2: an event that is already there when the first pass
    // reads the channel.
    events_ = event(120, 7, "Disk", 2);
    write_events();
    auto store = store::Store::open(tmp_.file("data/mervane.db"));
    ASSERT_TRUE(store.ok()) << store.error().to_string();
    // The store sits in an optional so that it is filled only after the open result has been
    // checked.
    store_.emplace(std::move(*store));
    // Resets the saved settings to the two fixture logs and the System channel, with no latency
    // targets or exclusions, so each pass watches only the fixture's own sources.
    edit_settings([&](AppSettings& s) {
      s.latency_targets = {};
      s.event_channels = {"System"};
      s.file_log_paths = {app_log_, cbs_log_};
      s.excluded_log_paths = {};
      s.notify_critical = true;
      s.notify_warning = true;
    });
    environment_.disk_candidates = {"/"};
    // Wi-Fi is read from wifi_ at call time, so a test may change wifi_ after SetUp.
    environment_.query_wifi = [this] { return wifi_; };
    // Pauses are recorded instead of slept, so passes run at once and tests can check what was
    // asked for.
    environment_.pause = [this](std::chrono::milliseconds d) { pauses_.push_back(d); };
  }

  template <typename Edit>
  void edit_settings(Edit edit) {
    // Loads, edits and saves the whole settings record. A failed ASSERT here returns only from
    // this helper, not from the calling test.
    AppSettings s = *store_->load_settings();
    edit(s);
    ASSERT_TRUE(store_->save_settings(s).ok());
  }

  // A machine at 5 % CPU and half its memory in use, whose one disk has `disk_free` GiB of 128.
  std::unique_ptr<FakeSystemInfo> machine() {
    auto m = std::make_unique<FakeSystemInfo>();
    m->cpu = 5.0f;
    // 8 GiB available of 16 GiB gives the 50 % memory figure that the first test expects in its
    // log.
    m->total = 16 * GiB;
    m->available = 8 * GiB;
    // disk_free_ is read when machine() is called, so a test must set it before building its
    // engine.
    m->disks = {{"/", 128 * GiB, disk_free_ * GiB, false}};
    return m;
  }

  Result<ScanOutcome> pass(ScanEngine& engine) { return engine.run_scan_pass(*store_, environment_); }
  ScanOutcome pass_ok(ScanEngine& engine) {
    auto out = pass(engine);
    // On failure the error is printed and an empty outcome is returned, so the test goes on and
    // its later checks fail.
    EXPECT_TRUE(out.ok()) << out.error().to_string();
    return out.ok() ? std::move(out).value() : ScanOutcome{};
  }

  void append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
  }
  void add_event(const std::string& xml) {
    events_ = xml + events_;  // newest first, as the utility reads them
    write_events();
  }
  // Replaces the whole System reply with the current events_ text each time.
  void write_events() { utility_.reply("System", events_); }

  std::vector<Issue> issues() { return *store_->list_issues(true); }
  // Returns a pointer into the given list, so that list must outlive the pointer. rfind from
  // position 0 is a starts-with test, and the first match wins.
  const Issue* issue_with_prefix(const std::vector<Issue>& list, const std::string& prefix) {
    for (const Issue& i : list)
      if (i.fingerprint.rfind(prefix, 0) == 0) return &i;
    return nullptr;
  }
  std::int64_t count_rows(const std::string& sql) {
    // Opens a separate connection to the same file, so counts show what the engine wrote. The
    // query must yield one integer row.
    auto db = sqlite::Database::open_read_write_create(tmp_.file("data/mervane.db"));
    auto stmt = db->prepare(sql);
    EXPECT_TRUE(stmt.ok());
    EXPECT_TRUE(*stmt->step());
    return *stmt->get<std::int64_t>(0);
  }

  // Keeps the notifications' order, so comparisons check order as well as content.
  static std::vector<std::string> titles(const ScanOutcome& out) {
    std::vector<std::string> t;
    for (const auto& n : out.notifications) t.push_back(n.title);
    return t;
  }
  // Keeps the events whose message matches exactly, in captured order.
  static std::vector<CapturedEvent> only_messages(const std::vector<CapturedEvent>& events,
                                                  const std::string& message) {
    std::vector<CapturedEvent> out;
    for (const auto& e : events)
      if (e.message == message) out.push_back(e);
    return out;
  }

  test_support::TempDir tmp_;
  test_support::ScopedEnv data_env_;
  test_support::FakeEventUtility utility_;
  std::optional<store::Store> store_;
  std::string app_log_, cbs_log_, events_;
  std::uint64_t disk_free_ = 4;  // 3.125 %: below the critical mark
  // Returned by the query_wifi hook; a test makes Wi-Fi unavailable by setting this to {}.
  platform::WifiStatus wifi_{true, true, 80.0f};
  engine::SampleEnvironment environment_;
  // Every pause the engine asked for, in order.
  std::vector<std::chrono::milliseconds> pauses_;
};

}  // namespace mervane_lib::rules::testing
