#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>
#include <fmt/format.h>

#include "engine/fake_system_info.h"
#include "engine/metrics_sample.h"
#include "logging/logbook.h"
#include "records/issue_source.h"
#include "rules/scan_engine.h"
#include "settings/paths.h"
#include "sqlite/database.h"
#include "store/store.h"
#include "support/fake_event_utility.h"
#include "support/fake_event_xml.h"
#include "support/log_capture.h"
#include "support/loopback_http_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <unistd.h>

#include "support/forked_child.h"
#endif

namespace mervane_lib::rules {
namespace {

namespace fs = std::filesystem;
using engine::testing::FakeSystemInfo;
using test_support::CapturedEvent;
using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr std::uint64_t GiB = 1ull << 30;

std::string event(std::int64_t record, std::uint32_t id, const std::string& provider, int level) {
  return test_support::event_xml(record, id, provider, level);
}

const std::string kQuotaLines = "ERROR: quota exceeded for user 1001\nERROR: quota exceeded for user 7\n";
const std::string kCbsLine = "2026-03-01 10:15:30, Error CBS Failed to resolve package [HRESULT = 0x800f0831]\n";

class ScanPass : public ::testing::Test {
protected:
  ScanPass() : data_env_("MERVANE_DATA_DIR", tmp_.file("data")), utility_(tmp_) {}

  void SetUp() override {
    app_log_ = tmp_.write("logs/app.log", "ERROR: an old failure\nERROR: an old failure\n");
    cbs_log_ = tmp_.write("logs/CBS/CBS.log", kCbsLine);
    events_ = event(120, 7, "Disk", 2);
    write_events();
    auto store = store::Store::open(tmp_.file("data/mervane.db"));
    ASSERT_TRUE(store.ok()) << store.error().to_string();
    store_.emplace(std::move(*store));
    edit_settings([&](AppSettings& s) {
      s.latency_targets = {};
      s.event_channels = {"System"};
      s.file_log_paths = {app_log_, cbs_log_};
      s.excluded_log_paths = {};
      s.notify_critical = true;
      s.notify_warning = true;
    });
    environment_.disk_candidates = {"/"};
    environment_.query_wifi = [this] { return wifi_; };
    environment_.pause = [this](std::chrono::milliseconds d) { pauses_.push_back(d); };
  }

  template <typename Edit>
  void edit_settings(Edit edit) {
    AppSettings s = *store_->load_settings();
    edit(s);
    ASSERT_TRUE(store_->save_settings(s).ok());
  }

  // A machine at 5 % CPU and half its memory in use, whose one disk has `disk_free` GiB of 128.
  std::unique_ptr<FakeSystemInfo> machine() {
    auto m = std::make_unique<FakeSystemInfo>();
    m->cpu = 5.0f;
    m->total = 16 * GiB;
    m->available = 8 * GiB;
    m->disks = {{"/", 128 * GiB, disk_free_ * GiB, false}};
    return m;
  }

  Result<ScanOutcome> pass(ScanEngine& engine) { return engine.run_scan_pass(*store_, environment_); }
  ScanOutcome pass_ok(ScanEngine& engine) {
    auto out = pass(engine);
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
  void write_events() { utility_.reply("System", events_); }

  std::vector<Issue> issues() { return *store_->list_issues(true); }
  const Issue* issue_with_prefix(const std::vector<Issue>& list, const std::string& prefix) {
    for (const Issue& i : list)
      if (i.fingerprint.rfind(prefix, 0) == 0) return &i;
    return nullptr;
  }
  std::int64_t count_rows(const std::string& sql) {
    auto db = sqlite::Database::open_read_write_create(tmp_.file("data/mervane.db"));
    auto stmt = db->prepare(sql);
    EXPECT_TRUE(stmt.ok());
    EXPECT_TRUE(*stmt->step());
    return *stmt->get<std::int64_t>(0);
  }

  static std::vector<std::string> titles(const ScanOutcome& out) {
    std::vector<std::string> t;
    for (const auto& n : out.notifications) t.push_back(n.title);
    return t;
  }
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
  platform::WifiStatus wifi_{true, true, 80.0f};
  engine::SampleEnvironment environment_;
  std::vector<std::chrono::milliseconds> pauses_;
};

TEST_F(ScanPass, FirstPassBaselinesTheCollectorsAndReportsThresholdsOnly) {
  ScanEngine engine(machine());
  test_support::LogCapture logs("mervane_lib::rules=trace");
  ScanOutcome out = pass_ok(engine);

  EXPECT_EQ(pauses_, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(200)});
  EXPECT_EQ(titles(out), std::vector<std::string>{"Storage is running low"});
  EXPECT_TRUE(out.triage_candidates.empty());
  const auto stored = issues();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].fingerprint, "threshold:disk");
  EXPECT_EQ(stored[0].source, "threshold");

  const HealthSummary& h = out.health;
  EXPECT_EQ(h.open_critical, 1u);
  EXPECT_EQ(h.open_warning, 0u);
  EXPECT_EQ(h.open_info, 0u);
  EXPECT_EQ(h.metrics.disk_free_percent, 3.125f);
  EXPECT_TRUE(h.metrics.latency.empty());
  EXPECT_FALSE(h.status_line.empty());
  EXPECT_TRUE(h.last_scan.ends_with("+00:00")) << h.last_scan;
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM samples"), 1);
  EXPECT_EQ(count_rows("SELECT score FROM samples"), h.score);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM event_bookmarks"), 1);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM file_log_cursors"), 2);

  using L = logging::Level;
  const std::string t = "mervane_lib::rules";
  const std::vector<CapturedEvent> expected = {
      {L::Debug, t, "scan: sampling performance metrics", {}},
      {L::Debug, t, "scan: perf sample collected", Fields{{"cpu", "5"}, {"memory", "50"}, {"disk_free", "3.125"}}},
      {L::Debug, t, "scan: probing latency", Fields{{"targets", "0"}}},
      {L::Info, t, "scan: threshold issues raised", Fields{{"count", "1"}}},
      {L::Debug, t, "scan: event log collected", Fields{{"channels", "1"}, {"events", "0"}}},
      {L::Debug, t, "scan: file logs collected", Fields{{"watched", "2"}, {"issues", "0"}}},
  };
  EXPECT_EQ(logs.events(), expected);
}

TEST_F(ScanPass, SecondPassReportsAppendedLinesAndNewEventsOnce) {
  ScanEngine engine(machine());
  pass_ok(engine);

  append(app_log_, kQuotaLines);
  append(cbs_log_, kCbsLine);
  add_event(event(121, 41, "Microsoft-Windows-Kernel-Power", 1));
  test_support::LogCapture logs("mervane_lib::rules=trace");
  ScanOutcome second = pass_ok(engine);

  const auto stored = issues();
  ASSERT_EQ(stored.size(), 4u);
  const Issue* power = issue_with_prefix(stored, "event:microsoft-windows-kernel-power:41:");
  const Issue* quota = issue_with_prefix(stored, "log:file:app.log:");
  const Issue* cbs = issue_with_prefix(stored, "log:cbs:");
  ASSERT_TRUE(power && quota && cbs);
  EXPECT_EQ(power->source, "eventlog:System");
  EXPECT_EQ(quota->source, "filelog:" + app_log_);
  EXPECT_EQ(quota->triage_status, "pending");
  EXPECT_EQ(cbs->triage_status, "none");  // a playbook explains it

  // The disk issue was raised by the first pass of this engine and is not raised again; an
  // info issue never notifies.
  EXPECT_EQ(quota->severity, Severity::info);
  EXPECT_EQ(titles(second), (std::vector<std::string>{power->title, cbs->title}));
  EXPECT_EQ(second.triage_candidates, std::vector<std::string>{quota->id});

  const std::string t = "mervane_lib::rules";
  auto news = only_messages(logs.events(), "new event-log issue detected");
  ASSERT_EQ(news.size(), 1u);
  EXPECT_EQ(news[0].level, logging::Level::Info);
  EXPECT_EQ(news[0].fields, (Fields{{"severity", std::string(severity_name(power->severity))},
                                    {"source", "eventlog:System"},
                                    {"title", power->title}}));
  auto file_news = only_messages(logs.events(), "new file-log issue detected");
  ASSERT_EQ(file_news.size(), 2u);
  EXPECT_EQ(file_news[0].fields, (Fields{{"severity", std::string(severity_name(quota->severity))},
                                         {"source", quota->source},
                                         {"title", quota->title}}));
  EXPECT_EQ(only_messages(logs.events(), "scan: event log collected")[0].fields,
            (Fields{{"channels", "1"}, {"events", "1"}}));
  EXPECT_EQ(only_messages(logs.events(), "scan: file logs collected")[0].fields,
            (Fields{{"watched", "2"}, {"issues", "2"}}));
  EXPECT_TRUE(only_messages(logs.events(), "scan: threshold issues raised").empty());

  // Nothing new: nothing reported, nothing counted again.
  ScanOutcome third = pass_ok(engine);
  EXPECT_TRUE(third.notifications.empty());
  EXPECT_TRUE(third.triage_candidates.empty());
  for (const Issue& i : issues()) EXPECT_EQ(i.occurrence_count, 1u) << i.fingerprint;
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM samples"), 3);
  EXPECT_NE(second.health.last_scan, third.health.last_scan);
}

TEST_F(ScanPass, RepeatedPassesRaiseOccurrenceCountsAndGateNotifications) {
  // Successive scan commands: each builds a fresh engine, so the disk rule raises every time.
  struct Expected {
    std::uint64_t disk_count;
    std::vector<std::string> notified;  // d: disk, p: power event, c: CBS line
    bool quota_listed;
  };
  const std::vector<Expected> passes = {
      {1, {"d"}, false},          // baseline of both collectors
      {2, {"p", "c"}, true},      // new: the critical event and the warning CBS line
      {3, {}, true},              // the quota line's second sighting is still offered for triage
      {4, {}, false},
      {5, {"d"}, false},          // a critical issue notifies again at 5 ...
      {6, {"p"}, false},          // ... the power event reaches 5 one pass later
  };
  std::map<std::string, std::string> letter;
  letter["Storage is running low"] = "d";
  for (std::size_t i = 0; i < passes.size(); ++i) {
    if (i > 0) {
      append(app_log_, kQuotaLines);
      append(cbs_log_, kCbsLine);
      add_event(event(120 + static_cast<std::int64_t>(i), 41, "Microsoft-Windows-Kernel-Power", 1));
    }
    ScanEngine engine(machine());
    ScanOutcome out = pass_ok(engine);
    const auto stored = issues();
    const Issue* disk = issue_with_prefix(stored, "threshold:disk");
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->occurrence_count, passes[i].disk_count) << "pass " << i + 1;
    if (const Issue* power = issue_with_prefix(stored, "event:")) {
      letter[power->title] = "p";
      EXPECT_EQ(power->occurrence_count, i) << "pass " << i + 1;
    }
    if (const Issue* cbs = issue_with_prefix(stored, "log:cbs:")) letter[cbs->title] = "c";
    std::vector<std::string> notified;
    for (const auto& n : out.notifications) notified.push_back(letter[n.title]);
    EXPECT_EQ(notified, passes[i].notified) << "pass " << i + 1;
    const Issue* quota = issue_with_prefix(stored, "log:file:app.log:");
    std::vector<std::string> listed;
    if (passes[i].quota_listed) {
      ASSERT_TRUE(quota);
      listed.push_back(quota->id);
    }
    EXPECT_EQ(out.triage_candidates, listed) << "pass " << i + 1;
  }
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM samples"), 6);
}

// Two watched files of the same name in different folders share the line's fingerprint and so
// one issue; the lines of each count, though one file's offsets lie below the other's.
TEST_F(ScanPass, SameNamedFilesInTwoFoldersBothCount) {
  const std::string nginx = tmp_.write("logs/nginx/error.log", std::string(20000, 'x') + "\n");
  const std::string apache = tmp_.write("logs/apache/error.log", "start\n");
  edit_settings([&](AppSettings& s) {
    s.event_channels = {};
    s.file_log_paths = {nginx, apache};
  });
  const std::string lines = "2024-05-01 10:00:00 ERROR upstream timed out\n";
  struct Pass {
    std::vector<std::string> appended_to;
    std::uint64_t count;
    std::string source;
  } passes[] = {
      {{nginx}, 1, nginx},
      {{apache}, 2, apache},
      {{}, 2, apache},
      {{nginx, apache}, 4, apache},
      {{apache}, 5, apache},
  };
  {
    ScanEngine baseline(machine());
    pass_ok(baseline);  // both files measured
  }
  int n = 0;
  for (const Pass& p : passes) {
    for (const std::string& file : p.appended_to) append(file, lines + lines);
    ScanEngine engine(machine());
    pass_ok(engine);
    std::vector<const Issue*> found;
    const auto stored = issues();
    for (const Issue& i : stored)
      if (i.fingerprint.rfind("log:file:error.log:", 0) == 0) found.push_back(&i);
    ASSERT_EQ(found.size(), 1u) << "pass " << n;
    EXPECT_EQ(found[0]->occurrence_count, p.count) << "pass " << n;
    EXPECT_EQ(found[0]->source, "filelog:" + p.source) << "pass " << n;
    ++n;
  }
}

TEST_F(ScanPass, OneEngineRaisesADiskIssueOnceUntilItRecovers) {
  auto owned = machine();
  FakeSystemInfo* fake = owned.get();
  ScanEngine engine(std::move(owned));
  EXPECT_EQ(titles(pass_ok(engine)), std::vector<std::string>{"Storage is running low"});
  EXPECT_TRUE(pass_ok(engine).notifications.empty());
  fake->disks[0].available_bytes = 64 * GiB;  // 50 % free re-arms the rule
  EXPECT_TRUE(pass_ok(engine).notifications.empty());
  fake->disks[0].available_bytes = 4 * GiB;
  pass_ok(engine);
  EXPECT_EQ(issue_with_prefix(issues(), "threshold:disk")->occurrence_count, 2u);
}

TEST_F(ScanPass, HiddenSourceLeavesNoTrace) {
  edit_settings([&](AppSettings& s) { s.ignored_group_keys = {group_key_for_source("filelog:" + app_log_)}; });
  ScanEngine engine(machine());
  pass_ok(engine);
  append(app_log_, kQuotaLines);
  append(cbs_log_, kCbsLine);
  test_support::LogCapture logs("mervane_lib::rules=trace");
  ScanOutcome out = pass_ok(engine);

  const auto stored = issues();
  EXPECT_EQ(issue_with_prefix(stored, "log:file:"), nullptr);
  const Issue* cbs = issue_with_prefix(stored, "log:cbs:");
  ASSERT_TRUE(cbs);
  EXPECT_EQ(titles(out), std::vector<std::string>{cbs->title});
  EXPECT_TRUE(out.triage_candidates.empty());
  const auto news = only_messages(logs.events(), "new file-log issue detected");
  ASSERT_EQ(news.size(), 1u);
  EXPECT_EQ(news[0].fields[1].second, cbs->source);
  // Hidden findings still count as collected, and still move their file's cursor.
  EXPECT_EQ(only_messages(logs.events(), "scan: file logs collected")[0].fields,
            (Fields{{"watched", "2"}, {"issues", "2"}}));
  EXPECT_EQ(count_rows("SELECT offset FROM file_log_cursors WHERE path = '" + app_log_ + "'"),
            static_cast<std::int64_t>(fs::file_size(app_log_)));
}

TEST_F(ScanPass, RetentionPrunesOldSamplesAcknowledgedIssuesAndActivityLog) {
  // The activity log is process-wide: it is ours only when this test created it.
  logging::Logbook::global().record("INFO", "retention-test", "marker", std::nullopt);
  if (count_rows("SELECT COUNT(*) FROM sqlite_master WHERE name = 'activity_log'") != 1 ||
      count_rows("SELECT COUNT(*) FROM activity_log WHERE message = 'marker'") != 1)
    GTEST_SKIP() << "the activity log belongs to another data directory in this process";

  edit_settings([](AppSettings& s) { s.retention_days = 7; });
  auto db = sqlite::Database::open_read_write_create(tmp_.file("data/mervane.db"));
  ASSERT_TRUE(db->execute_batch(
                    "INSERT INTO samples (timestamp, score, cpu, memory, disk_free, wifi, critical_count, "
                    "warning_count) VALUES ('2020-01-01T00:00:00+00:00', 90, 1, 1, 50, NULL, 0, 0);"
                    "INSERT INTO activity_log (ts, level, target, message, fields) VALUES "
                    "('2020-01-01T00:00:00+00:00', 'INFO', 't', 'old entry', NULL);")
                  .ok());
  for (const char* fp : {"threshold:old_acknowledged", "threshold:old_open"})
    ASSERT_TRUE(store_->upsert_issue(fp, "t", "s", Severity::warning, Category::other, {}, "e", "threshold",
                                     std::nullopt, std::nullopt)
                    .ok());
  ASSERT_TRUE(db->execute_batch("UPDATE issues SET last_seen = '2020-01-01T00:00:00+00:00', first_seen = "
                                "'2020-01-01T00:00:00+00:00';"
                                "UPDATE issues SET acknowledged = 1 WHERE fingerprint = 'threshold:old_acknowledged';")
                  .ok());

  ScanEngine engine(machine());
  pass_ok(engine);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM samples"), 1);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM samples WHERE timestamp < '2021'"), 0);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM issues WHERE fingerprint = 'threshold:old_acknowledged'"), 0);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM issues WHERE fingerprint = 'threshold:old_open'"), 1);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM activity_log WHERE message = 'old entry'"), 0);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM activity_log WHERE message = 'marker'"), 1);
}

TEST_F(ScanPass, LockedDatabaseFailsThePassWithTheStoreErrorAndTheNextPassWorks) {
  edit_settings([](AppSettings& s) {
    s.event_channels = {};
    s.file_log_paths = {};
  });
  auto holder = sqlite::Database::open_read_write_create(tmp_.file("data/mervane.db"));
  ASSERT_TRUE(holder->execute_batch("BEGIN IMMEDIATE; INSERT INTO samples (timestamp, score, cpu, memory, "
                                    "disk_free, wifi, critical_count, warning_count) VALUES "
                                    "('2099-01-01T00:00:00+00:00', 1, 1, 1, 1, NULL, 0, 0);")
                  .ok());
  ScanEngine engine(machine());
  auto failed = pass(engine);  // waits out the store's busy timeout on the disk issue's upsert
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().to_string(), "database is locked");
  ASSERT_TRUE(holder->execute_batch("ROLLBACK;").ok());
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM samples"), 0);
  EXPECT_TRUE(issues().empty());

  ScanOutcome next = pass_ok(engine);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM samples"), 1);
  // The failed pass already raised the disk issue on this engine; it is not raised twice.
  EXPECT_TRUE(next.notifications.empty());
  EXPECT_TRUE(issues().empty());
}

TEST_F(ScanPass, UnreadableSettingsFailBeforeTheSample) {
  auto owned = machine();
  FakeSystemInfo* fake = owned.get();
  ScanEngine engine(std::move(owned));
  auto db = sqlite::Database::open_read_write_create(tmp_.file("data/mervane.db"));
  ASSERT_TRUE(db->execute_batch("UPDATE settings SET json = 'not json';").ok());
  EXPECT_FALSE(pass(engine).ok());
  EXPECT_TRUE(fake->calls.empty());
  EXPECT_TRUE(pauses_.empty());
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM samples"), 0);
  EXPECT_TRUE(issues().empty());
}

TEST_F(ScanPass, WifiUnavailableClearsWifiThresholdIssues) {
  disk_free_ = 64;
  for (const char* fp : {"threshold:wifi", "threshold:wifi_disconnect", "threshold:cpu"})
    ASSERT_TRUE(store_->upsert_issue(fp, "t", "s", Severity::warning, Category::network, {}, "e", "threshold",
                                     std::nullopt, std::nullopt)
                    .ok());
  wifi_ = {};
  ScanEngine engine(machine());
  test_support::LogCapture logs("mervane_lib::rules=trace");
  ScanOutcome out = pass_ok(engine);
  EXPECT_EQ(out.health.open_warning, 1u);  // only the CPU issue is left open
  const auto cleared = only_messages(logs.events(), "scan: cleared Wi-Fi threshold issues because Wi-Fi is unavailable");
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_EQ(cleared[0].level, logging::Level::Info);
  EXPECT_EQ(cleared[0].fields, (Fields{{"count", "2"}}));
  pass_ok(engine);  // nothing left to clear: no second event
  EXPECT_EQ(only_messages(logs.events(), "scan: cleared Wi-Fi threshold issues because Wi-Fi is unavailable").size(),
            1u);
}

TEST_F(ScanPass, LatencyResultsJoinTheSampleAndTheScore) {
  disk_free_ = 64;
  mervane_lib::test_support::LoopbackHttpServer server(std::map<std::string, mervane_lib::test_support::CannedReply>{
      {"/", mervane_lib::test_support::CannedReply::text(200, "ok")}});
  edit_settings([&](AppSettings& s) {
    s.latency_targets = {LatencyTarget::make(server.url("/"), "local"), LatencyTarget::make(server.url("/b"), "")};
  });
  ScanEngine engine(machine());
  test_support::LogCapture logs("mervane_lib::rules=trace");
  ScanOutcome reached = pass_ok(engine);
  EXPECT_EQ(only_messages(logs.events(), "scan: probing latency")[0].fields, (Fields{{"targets", "2"}}));
  ASSERT_EQ(reached.health.metrics.latency.size(), 2u);
  EXPECT_TRUE(reached.health.metrics.latency[0].ok);
  EXPECT_EQ(reached.health.metrics.latency[0].label, "local");
  EXPECT_FALSE(reached.health.metrics.latency[1].ok);  // 404

  const std::string refused = fmt::format("http://127.0.0.1:{}/", mervane_lib::test_support::unused_loopback_port());
  edit_settings([&](AppSettings& s) { s.latency_targets = {LatencyTarget::make(refused, "down")}; });
  ScanOutcome failed = pass_ok(engine);
  ASSERT_EQ(failed.health.metrics.latency.size(), 1u);
  EXPECT_FALSE(failed.health.metrics.latency[0].ok);
  edit_settings([&](AppSettings& s) { s.latency_targets = {}; });
  ScanOutcome none = pass_ok(engine);
  EXPECT_LT(failed.health.score, none.health.score);
  EXPECT_EQ(count_rows("SELECT score FROM samples ORDER BY id DESC LIMIT 1"), none.health.score);
}

// A store write that fails in the middle of a pass: each file's cursor and the channel's
// bookmark move only together with the issues of what they pass, so the next pass records
// every line and event that the failed one did not, and nothing twice.
TEST_F(ScanPass, FailedStoreWriteLeavesNoCursorOrBookmarkAheadOfItsIssues) {
  struct Case {
    const char* name;
    const char* trigger;  // the failure, installed as a trigger after the baseline pass
    bool event_kept, app_kept, cbs_kept;
  };
  const Case cases[] = {
      {"every new issue", "BEFORE INSERT ON issues", false, false, false},
      {"new CBS issues", "BEFORE INSERT ON issues WHEN NEW.fingerprint LIKE 'log:cbs:%'", true, true, false},
      {"the score sample", "BEFORE INSERT ON samples", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_.reset();
    fs::remove_all(tmp_.file("data"));
    SetUp();
    ScanEngine engine(machine());
    pass_ok(engine);
    const auto app_start = static_cast<std::int64_t>(fs::file_size(app_log_));
    const auto cbs_start = static_cast<std::int64_t>(fs::file_size(cbs_log_));
    append(app_log_, kQuotaLines);
    append(cbs_log_, kCbsLine);
    add_event(event(121, 41, "Microsoft-Windows-Kernel-Power", 1));
    auto db = sqlite::Database::open_read_write_create(tmp_.file("data/mervane.db"));
    ASSERT_TRUE(db->execute_batch(std::string("CREATE TRIGGER injected ") + c.trigger +
                                  " BEGIN SELECT RAISE(ABORT, 'injected failure'); END;")
                    .ok());

    auto failed = pass(engine);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().to_string(), "injected failure");
    const auto cursor = [&](const std::string& path) {
      return count_rows("SELECT offset FROM file_log_cursors WHERE path = '" + path + "'");
    };
    const auto kept = [&](const std::string& prefix) { return issue_with_prefix(issues(), prefix) != nullptr; };
    EXPECT_EQ(kept("event:"), c.event_kept);
    EXPECT_EQ(count_rows("SELECT last_record_id FROM event_bookmarks"), c.event_kept ? 121 : 120);
    EXPECT_EQ(kept("log:file:app.log:"), c.app_kept);
    EXPECT_EQ(cursor(app_log_), c.app_kept ? static_cast<std::int64_t>(fs::file_size(app_log_)) : app_start);
    EXPECT_EQ(kept("log:cbs:"), c.cbs_kept);
    EXPECT_EQ(cursor(cbs_log_), c.cbs_kept ? static_cast<std::int64_t>(fs::file_size(cbs_log_)) : cbs_start);

    ASSERT_TRUE(db->execute_batch("DROP TRIGGER injected;").ok());
    pass_ok(engine);
    pass_ok(engine);
    const auto stored = issues();
    for (const char* prefix : {"event:", "log:file:app.log:", "log:cbs:"}) {
      const Issue* issue = issue_with_prefix(stored, prefix);
      ASSERT_TRUE(issue) << prefix;
      EXPECT_EQ(issue->occurrence_count, 1u) << prefix;
    }
    EXPECT_EQ(cursor(app_log_), static_cast<std::int64_t>(fs::file_size(app_log_)));
    EXPECT_EQ(cursor(cbs_log_), static_cast<std::int64_t>(fs::file_size(cbs_log_)));
  }
}

#ifndef _WIN32  // a pass is killed in a forked child

// A letters-only word for each number, so that every line gets a shape (and an issue) of its own.
std::string word_for(int n) {
  std::string w = "x";
  do {
    w += static_cast<char>('a' + n % 26);
    n /= 26;
  } while (n > 0);
  return w;
}

// Passes killed at random moments while a watched log grows: every appended line ends up
// recorded once, however the kills fall.
TEST_F(ScanPass, KilledPassesLoseNoLineAndCountNoneTwice) {
  // Each child opens the store afresh, which would refill an empty target list with the public
  // defaults: a loopback port that refuses at once stands in.
  const std::string refused = fmt::format("http://127.0.0.1:{}/", mervane_lib::test_support::unused_loopback_port());
  edit_settings([&](AppSettings& s) {
    s.latency_targets = {LatencyTarget::make(refused, "down")};
    s.event_channels = {};
    s.file_log_paths = {cbs_log_};  // a playbook explains its lines: each counts from its first sighting
  });
  store_.reset();  // the children open their own connections; none is shared across the fork
  const std::string db_file = tmp_.file("data/mervane.db");
  auto start_child = [&] {
    return test_support::ForkedChild([&] {
      auto store = store::Store::open(db_file);
      if (!store) ::_exit(2);
      ScanEngine engine(machine());
      for (;;) (void)engine.run_scan_pass(*store, environment_);
    });
  };
  auto cursor = [&] {
    auto db = sqlite::Database::open_read_write_create(db_file);
    auto stmt = db->prepare("SELECT offset FROM file_log_cursors WHERE path = ?1");
    if (!stmt || !stmt->bind(1, cbs_log_)) return std::int64_t{-1};
    auto row = stmt->step();
    return row.ok() && *row ? stmt->get<std::int64_t>(0).value() : std::int64_t{-1};
  };
  auto wait_for_cursor = [&](std::int64_t at) {
    for (int i = 0; i < 3000 && cursor() != at; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return cursor() == at;
  };

  test_support::ForkedChild child = start_child();
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(wait_for_cursor(static_cast<std::int64_t>(fs::file_size(cbs_log_))));  // the baseline
  std::mt19937 rng(20);
  std::vector<std::string> lines;
  int kills = 0;
  for (int round = 0; round < 60 && kills < 30; ++round) {
    std::string text;
    for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k) {  // fewer than a file's 5 findings per pass
      lines.push_back("2026-03-01 10:15:30, Error CBS Failed to resolve package " + word_for(static_cast<int>(lines.size())));
      text += lines.back() + "\n";
    }
    append(cbs_log_, text);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 15000));
    if (rng() % 3 != 0) {
      (void)child.stop();
      ++kills;
      child = start_child();
      ASSERT_TRUE(child.started());
    }
    ASSERT_TRUE(wait_for_cursor(static_cast<std::int64_t>(fs::file_size(cbs_log_)))) << "round " << round;
  }
  (void)child.stop();

  auto store = store::Store::open(db_file);
  ASSERT_TRUE(store.ok());
  store_.emplace(std::move(*store));
  ScanEngine engine(machine());
  pass_ok(engine);
  {
    auto db = sqlite::Database::open_read_write_create(db_file);
    auto check = db->prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.ok() && *check->step());
    EXPECT_EQ(*check->get<std::string>(0), "ok");
  }
  std::map<std::string, const Issue*> by_line;
  const auto stored = issues();
  for (const Issue& i : stored)
    if (i.source == "filelog:" + cbs_log_) by_line[i.evidence->substr(i.evidence->rfind('\n') + 1)] = &i;
  EXPECT_EQ(by_line.size(), lines.size());
  for (const std::string& line : lines) {
    auto found = by_line.find(line);
    ASSERT_NE(found, by_line.end()) << line;
    EXPECT_EQ(found->second->occurrence_count, 1u) << line;
  }
  EXPECT_GE(kills, 20);
}

#endif

}  // namespace
}  // namespace mervane_lib::rules
