/*
 * Runs whole scan passes of ScanEngine against a temporary data directory, a store database, two
 * watched log files and a fake event-log utility placed first on PATH, then checks what each pass
 * notifies, stores, logs and counts. The constructor sets MERVANE_DATA_DIR and PATH before SetUp
 * runs. SetUp writes the tool and the logs, opens the store and saves the settings. It then wires
 * SampleEnvironment callbacks that read the fixture's fields, so a test can change those fields
 * between passes. The first pass only takes a baseline of the event and file collectors; later
 * passes report what was added after it. The tests are built only on non-Windows hosts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <fmt/format.h>

#include "engine/fake_system_info.h"
#include "engine/metrics_sample.h"
#include "engine/scan_engine.h"
#include "logging/logbook.h"
#include "platform/environment.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "support/log_capture.h"
#include "support/loopback_http_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#ifndef _WIN32  // the fake event-log utility is a shell script

namespace mervane_lib::rules {
namespace {

namespace fs = std::filesystem;
using engine::testing::FakeSystemInfo;
using test_support::CapturedEvent;
using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr std::uint64_t GiB = 1ull << 30;

// A fake wevtutil: prints the file named after the channel (its second argument).
constexpr const char* kFakeUtility = R"(#!/bin/sh
cat "$(dirname "$0")/$2.xml" 2>/dev/null
exit 0
)";

// Renders one event record as a single XML line ending in CRLF. The format arguments go in the
// order provider, id, level, record, which differs from the parameter order. The creation time is
// the same fixed value for every record.
std::string event(std::int64_t record, std::uint32_t id, const std::string& provider, int level) {
  return fmt::format(
      "<Event xmlns='http://schemas.microsoft.com/win/2004/08/events/event'><System><Provider Name='{}'/>"
      "<EventID>{}</EventID><Level>{}</Level><TimeCreated SystemTime='2026-03-01T10:00:00.0000000Z'/>"
      "<EventRecordID>{}</EventRecordID></System></Event>\r\n",
      provider, id, level, record);
}

// Appended in the second test. The two lines differ only in the user number, and the test expects
// them to form a single file-log issue.
const std::string kQuotaLines = "ERROR: quota exceeded for user 1001\nERROR: quota exceeded for user 7\n";
// The CBS log holds this line before the first pass, which only sets the baseline, so it is
// reported only when the same text is appended later.
const std::string kCbsLine = "2026-03-01 10:15:30, Error CBS Failed to resolve package [HRESULT = 0x800f0831]\n";

class ScanPass : public ::testing::Test {
protected:
  // Members are built in declaration order, so tmp_ exists before both ScopedEnv members use its
  // paths. The tools directory goes in front of PATH so the fake wevtutil is found first; when
  // PATH is unset, /usr/bin:/bin is used.
  ScanPass()
      : data_env_("MERVANE_DATA_DIR", tmp_.file("data")),
        path_env_("PATH", tmp_.file("tools") + ":" + platform::get_env("PATH").value_or("/usr/bin:/bin")) {}

  void SetUp() override {
    tmp_.write("tools/wevtutil", kFakeUtility);
    // Without the owner execute bit the shell script could not be run as the utility.
    fs::permissions(tmp_.file("tools/wevtutil"), fs::perms::owner_all);
    // Two errors already present before the first pass; since that pass only records a cursor,
    // they are never reported.
    app_log_ = tmp_.write("logs/app.log", "ERROR: an old failure\nERROR: an old failure\n");
    cbs_log_ = tmp_.write("logs/CBS/CBS.log", kCbsLine);
    // Record 120 is the one event that exists at baseline time; only newer records count in later
    // passes.
    events_ = event(120, 7, "Disk", 2);
    write_events();
    // Opened only after data_env_ points at tmp/data. A failed ASSERT here aborts SetUp, so the
    // test body does not run.
    auto store = store::Store::open(tmp_.file("data/mervane.db"));
    ASSERT_TRUE(store.ok()) << store.error().to_string();
    store_.emplace(std::move(*store));
    // No latency targets, so probing logs zero targets. One channel matches the single System.xml
    // file. The exclusion list is emptied so the temporary log paths are watched.
    edit_settings([&](AppSettings& s) {
      s.latency_targets = {};
      s.event_channels = {"System"};
      s.file_log_paths = {app_log_, cbs_log_};
      s.excluded_log_paths = {};
      s.notify_critical = true;
      s.notify_warning = true;
    });
    environment_.disk_candidates = {"/"};
    // Both lambdas capture this, so wifi_ is read at each pass and every requested pause is
    // recorded instead of slept; the first test expects one 200 ms pause.
    environment_.query_wifi = [this] { return wifi_; };
    environment_.pause = [this](std::chrono::milliseconds d) { pauses_.push_back(d); };
  }

  template <typename Edit>
  void edit_settings(Edit edit) {
    // Load, edit and save round trip. The ASSERT can only return from this void helper, so a
    // failed save is recorded but the caller goes on.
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
    // A single disk mounted at "/", matching disk_candidates; free space is read from disk_free_
    // when machine() is called.
    m->disks = {{"/", 128 * GiB, disk_free_ * GiB, false}};
    return m;
  }

  Result<ScanOutcome> pass(ScanEngine& engine) { return engine.run_scan_pass(*store_, environment_); }
  // On failure it records a non-fatal failure and returns an empty ScanOutcome, so the remaining
  // checks still run and report.
  ScanOutcome pass_ok(ScanEngine& engine) {
    auto out = pass(engine);
    EXPECT_TRUE(out.ok()) << out.error().to_string();
    return out.ok() ? std::move(out).value() : ScanOutcome{};
  }

  void append(const std::string& path, const std::string& text) {
    // Binary mode keeps the text byte for byte; the temporary stream flushes and closes at the end
    // of the statement, before the next pass reads the file.
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
  }
  void add_event(const std::string& xml) {
    events_ = xml + events_;  // newest first, as the utility reads them
    write_events();
  }
  void write_events() { tmp_.write("tools/System.xml", events_); }

  std::vector<Issue> issues() { return *store_->list_issues(true); }
  const Issue* issue_with_prefix(const std::vector<Issue>& list, const std::string& prefix) {
    // rfind with position 0 is a starts-with test. The pointer refers into the caller's vector and
    // is valid only while that vector lives.
    for (const Issue& i : list)
      if (i.fingerprint.rfind(prefix, 0) == 0) return &i;
    return nullptr;
  }
  // Opens a separate connection on each call and returns the first column of the first row, so the
  // query must yield at least one row.
  std::int64_t count_rows(const std::string& sql) {
    auto db = store::Database::open_read_write_create(tmp_.file("data/mervane.db"));
    auto stmt = db->prepare(sql);
    EXPECT_TRUE(stmt.ok());
    EXPECT_TRUE(*stmt->step());
    return stmt->column_int64(0);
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
  test_support::ScopedEnv path_env_;
  std::optional<store::Store> store_;
  std::string app_log_, cbs_log_, events_;
  std::uint64_t disk_free_ = 4;  // 3.125 %: below the critical mark
  platform::WifiStatus wifi_{true, true, 80.0f};
  engine::SampleEnvironment environment_;
  std::vector<std::chrono::milliseconds> pauses_;
};

// The first pass raises only threshold issues. It records one event bookmark for the single
// channel and one cursor per watched file, without raising any log issue.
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
  // Free space of 4 of 128 GiB is 3.125 %; memory is 50 because 8 of 16 GiB are available.
  EXPECT_EQ(h.metrics.disk_free_percent, 3.125f);
  EXPECT_TRUE(h.metrics.latency.empty());
  EXPECT_FALSE(h.status_line.empty());
  EXPECT_TRUE(h.last_scan.ends_with("+00:00")) << h.last_scan;
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM samples"), 1);
  // The score stored with the sample equals the score in the returned health summary.
  EXPECT_EQ(count_rows("SELECT score FROM samples"), h.score);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM event_bookmarks"), 1);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM file_log_cursors"), 2);

  using L = logging::Level;
  const std::string t = "mervane_lib::rules";
  // Compared as a whole list, so the order and exact fields of every rules-target event are fixed,
  // including which steps log at Info.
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

// After the baseline, only the appended lines and the newer record 121 may become issues, and the
// third pass must find nothing new.
TEST_F(ScanPass, SecondPassReportsAppendedLinesAndNewEventsOnce) {
  ScanEngine engine(machine());
  pass_ok(engine);

  append(app_log_, kQuotaLines);
  append(cbs_log_, kCbsLine);
  // Level 1 from the kernel power provider; add_event puts it before record 120, as the utility
  // lists newest first.
  add_event(event(121, 41, "Microsoft-Windows-Kernel-Power", 1));
  test_support::LogCapture logs("mervane_lib::rules=trace");
  ScanOutcome second = pass_ok(engine);

  const auto stored = issues();
  // Four issues: the disk threshold issue from the first pass, one event issue and two file-log
  // issues (quota and CBS).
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
  // Only the event and CBS issues notify, in that order; the info-level quota issue goes to triage
  // candidates instead.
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
  // One detection log each for the quota and CBS issues, quota first.
  ASSERT_EQ(file_news.size(), 2u);
  EXPECT_EQ(file_news[0].fields, (Fields{{"severity", std::string(severity_name(quota->severity))},
                                         {"source", quota->source},
                                         {"title", quota->title}}));
  EXPECT_EQ(only_messages(logs.events(), "scan: event log collected")[0].fields,
            (Fields{{"channels", "1"}, {"events", "1"}}));
  EXPECT_EQ(only_messages(logs.events(), "scan: file logs collected")[0].fields,
            (Fields{{"watched", "2"}, {"issues", "2"}}));
  // The disk is still low, but the same engine does not raise the threshold issue again.
  EXPECT_TRUE(only_messages(logs.events(), "scan: threshold issues raised").empty());

  // Nothing new: nothing reported, nothing counted again.
  ScanOutcome third = pass_ok(engine);
  EXPECT_TRUE(third.notifications.empty());
  EXPECT_TRUE(third.triage_candidates.empty());
  // Occurrence counts stay at 1, so the third pass re-read neither the old lines nor the old
  // event.
  for (const Issue& i : issues()) EXPECT_EQ(i.occurrence_count, 1u) << i.fingerprint;
  // One sample row per pass: three passes, three rows.
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM samples"), 3);
  // Each pass stamps its own last-scan time, so two passes in a row must give different text.
  EXPECT_NE(second.health.last_scan, third.health.last_scan);
}

}  // namespace
}  // namespace mervane_lib::rules

#endif
