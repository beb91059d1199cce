/*
 * Drives whole scan passes through the fixture and checks what they store, notify, offer for
 * triage and log. The first pass of the event and file collectors only records where each source
 * ends, while the threshold rules report at once. Later passes report only new lines and events.
 * Occurrence counts in the store decide repeat notifications across fresh engines. Other tests
 * cover one file reached under several paths, hidden sources, retention pruning, clearing Wi-Fi
 * issues, and latency probes feeding the score. Raised-rule state lives in an engine and ends with
 * it, while issues, cursors and bookmarks persist in the store.
 */
#include <gtest/gtest.h>

#include <map>

#include "logging/logbook.h"
#include "records/issue_source.h"
#include "rules/scan_pass_fixture.h"
#include "settings/paths.h"
#include "support/loopback_http_server.h"

namespace mervane_lib::rules {
namespace {

using namespace testing;

// With 4 GiB free of 128, the disk is at 3.125 % free. That makes the disk threshold issue the
// only stored issue and the only notification, while the old log lines and the existing event are
// only baselined.
TEST_F(ScanPass, FirstPassBaselinesTheCollectorsAndReportsThresholdsOnly) {
  ScanEngine engine(machine());
  test_support::LogCapture logs("mervane_lib::rules=trace");
  ScanOutcome out = pass_ok(engine);

  // One 200 ms pause for this single pass.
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
  // The last-scan time is written with a zero UTC offset.
  EXPECT_TRUE(h.last_scan.ends_with("+00:00")) << h.last_scan;
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM samples"), 1);
  // The stored sample carries the same score that the health summary reports.
  EXPECT_EQ(count_rows("SELECT score FROM samples"), h.score);
  // One bookmark for the single System channel and one cursor for each watched file show that the
  // first pass recorded where every source ended.
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM event_bookmarks"), 1);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM file_log_cursors"), 2);

  using L = logging::Level;
  const std::string t = "mervane_lib::rules";
  // The full trace log, in order. The entries "events 0" and "issues 0" confirm that the baseline
  // reported nothing, and memory 50 comes from 8 of 16 GiB available.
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

// Same engine for all three passes: the second pass sees the appended lines and the new event, and
// the third pass sees nothing new.
TEST_F(ScanPass, SecondPassReportsAppendedLinesAndNewEventsOnce) {
  ScanEngine engine(machine());
  pass_ok(engine);

  append(app_log_, kQuotaLines);
  append(cbs_log_, kCbsLine);
  // Record 121, id 41, level 1. Its fingerprint is expected to start with the lowercased provider
  // and the id.
  add_event(event(121, 41, "Microsoft-Windows-Kernel-Power", 1));
  test_support::LogCapture logs("mervane_lib::rules=trace");
  ScanOutcome second = pass_ok(engine);

  const auto stored = issues();
  // Four issues: disk, power, quota and CBS. The two quota lines end in one issue.
  ASSERT_EQ(stored.size(), 4u);
  const Issue* power = issue_with_prefix(stored, "event:microsoft-windows-kernel-power:41:");
  const Issue* quota = issue_with_prefix(stored, "log:file:app.log:");
  const Issue* cbs = issue_with_prefix(stored, "log:cbs:");
  ASSERT_TRUE(power && quota && cbs);
  EXPECT_EQ(power->source, "eventlog:System");
  EXPECT_EQ(quota->source, "filelog:" + app_log_);
  // The quota issue waits for triage and is the only triage candidate checked below.
  EXPECT_EQ(quota->triage_status, "pending");
  EXPECT_EQ(cbs->triage_status, "none");  // a playbook explains it

  // The disk issue was raised by the first pass of this engine and is not raised again; an
  // info issue never notifies.
  EXPECT_EQ(quota->severity, Severity::info);
  // The power event is notified before the CBS line, matching the order in which the event log and
  // the file logs are collected.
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
  // Two file-log detections, the quota issue first and the CBS one second.
  ASSERT_EQ(file_news.size(), 2u);
  EXPECT_EQ(file_news[0].fields, (Fields{{"severity", std::string(severity_name(quota->severity))},
                                         {"source", quota->source},
                                         {"title", quota->title}}));
  EXPECT_EQ(only_messages(logs.events(), "scan: event log collected")[0].fields,
            (Fields{{"channels", "1"}, {"events", "1"}}));
  EXPECT_EQ(only_messages(logs.events(), "scan: file logs collected")[0].fields,
            (Fields{{"watched", "2"}, {"issues", "2"}}));
  // The disk issue was raised by this engine's first pass, so this pass logs no threshold raise.
  EXPECT_TRUE(only_messages(logs.events(), "scan: threshold issues raised").empty());

  // Nothing new: nothing reported, nothing counted again.
  ScanOutcome third = pass_ok(engine);
  EXPECT_TRUE(third.notifications.empty());
  EXPECT_TRUE(third.triage_candidates.empty());
  // Every count is still 1, so the third pass counted nothing a second time. The same engine also
  // kept the disk issue from counting again.
  for (const Issue& i : issues()) EXPECT_EQ(i.occurrence_count, 1u) << i.fingerprint;
  // One sample per pass, even when a pass finds nothing new.
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM samples"), 3);
  // Each pass stamps its own last-scan time.
  EXPECT_NE(second.health.last_scan, third.health.last_scan);
}

// Each pass after the first appends the quota lines, a CBS line and a new power event with record
// 120 + i. Counts carry over in the store from one engine to the next.
TEST_F(ScanPass, RepeatedPassesRaiseOccurrenceCountsAndGateNotifications) {
  // Successive scan commands: each builds a fresh engine, so the disk rule raises every time.
  struct Expected {
    std::uint64_t disk_count;
    std::vector<std::string> notified;  // d: disk, p: power event, c: CBS line
    bool quota_listed;
  };
  // The quota issue is a triage candidate only at counts 1 and 2, that is, passes 2 and 3. The CBS
  // warning notifies once in six passes, and the power event's count equals the pass index i.
  const std::vector<Expected> passes = {
      {1, {"d"}, false},          // baseline of both collectors
      {2, {"p", "c"}, true},      // new: the critical event and the warning CBS line
      {3, {}, true},              // the quota line's second sighting is still offered for triage
      {4, {}, false},
      {5, {"d"}, false},          // a critical issue notifies again at 5 ...
      {6, {"p"}, false},          // ... the power event reaches 5 one pass later
  };
  // Maps notification titles to letters. Power and CBS titles are learned once their issues exist,
  // and operator[] maps an unknown title to an empty string, so an unexpected notification shows
  // up as "".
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
      // The event first appears in pass 2 (i = 1), so its count lags the pass number by one.
      EXPECT_EQ(power->occurrence_count, i) << "pass " << i + 1;
    }
    if (const Issue* cbs = issue_with_prefix(stored, "log:cbs:")) letter[cbs->title] = "c";
    std::vector<std::string> notified;
    // Translating titles to letters lets each pass's notifications be compared as a short ordered
    // list.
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
  // Six engines made six samples, one per pass.
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM samples"), 6);
}

// Two watched files of the same name in different folders share the line's fingerprint and so
// one issue; the lines of each count, though one file's offsets lie below the other's.
TEST_F(ScanPass, SameNamedFilesInTwoFoldersBothCount) {
  // 20,000 bytes precede nginx's lines against 6 for apache's, so nginx's offsets always lie far
  // above apache's.
  const std::string nginx = tmp_.write("logs/nginx/error.log", std::string(20000, 'x') + "\n");
  const std::string apache = tmp_.write("logs/apache/error.log", "start\n");
  // Only the two same-named files are watched; no event channel is read.
  edit_settings([&](AppSettings& s) {
    s.event_channels = {};
    s.file_log_paths = {nginx, apache};
  });
  const std::string lines = "2024-05-01 10:00:00 ERROR upstream timed out\n";
  // Two lines appended to one file add one occurrence. The source follows the file that last
  // reported, and the files are read in their listed order: in pass 4 both files add one each,
  // reaching 4, under apache.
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
    // Scoped so that every later pass uses a fresh engine, like separate scan commands.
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

// One file named by two watched texts is read once a pass, from where either text last read it,
// and its lines count once; a text listed in front of the one reading the file does not take
// it over, and once either text is dropped from the list, the other goes on from where the
// file was read, so nothing counted is counted again.
TEST_F(ScanPass, OneFileUnderTwoNamesCountsEachLineOnce) {
  const std::string logs = tmp_.str() + "/logs";
  struct Case {
    std::string file;   // the file the lines go to
    std::string first;  // the watched texts, in their order
    std::string second;
    std::string first_name;  // the texts the file is listed under (for a folder, its file's text)
    std::string second_name;
    std::string link_from, link_to;  // a folder link to make first, when any
  } cases[] = {
      {logs + "/doubled/one.log", logs + "/doubled/one.log", logs + "//doubled//one.log", "", "", "", ""},
      {logs + "/dotted/two.log", logs + "/dotted/./two.log", logs + "/dotted/two.log", "", "", "", ""},
      {logs + "/folder/three.log", logs + "/folder", logs + "/folder-link", logs + "/folder/three.log",
       logs + "/folder-link/three.log", logs + "/folder-link", logs + "/folder"},
      {logs + "/plain/four.log", logs + "/plain/four.log", tmp_.str() + "/linked/four.log", "", "", tmp_.str() + "/linked",
       logs + "/plain"},
  };
  const std::string lines = "2024-05-01 10:00:00 ERROR upstream timed out\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    // Writes the file relative to the temporary folder by dropping that folder's path and the
    // slash after it.
    tmp_.write(c.file.substr(tmp_.str().size() + 1), "start\n");
    if (!c.link_from.empty()) {
      std::error_code no_links;
      // Makes link_from a folder link to link_to. If the link cannot be made, the whole case is
      // skipped.
      fs::create_directory_symlink(c.link_to, c.link_from, no_links);
      if (no_links) continue;  // a system without symbolic links
    }
    // In the folder case, the source names the file inside the watched folder, not the folder
    // itself.
    const std::string first = c.first_name.empty() ? c.first : c.first_name;
    const std::string second = c.second_name.empty() ? c.second : c.second_name;
    // The fingerprint is keyed by the file name only, so both texts lead to the same issue prefix.
    const std::string prefix = "log:file:" + fs::path(c.file).filename().string() + ":";
    struct Pass {
      std::vector<std::string> watched;
      bool appended;
      std::uint64_t count;
      std::string source;
    } passes[] = {
        {{c.second}, false, 0, ""},  // measured under the second text alone
        {{c.first, c.second}, true, 1, second},  // read on from the second text's cursor, under it
        {{c.first, c.second}, true, 2, second},
        {{c.second}, false, 2, second},
        {{c.second}, true, 3, second},
        {{c.first, c.second}, true, 4, second},
        {{c.first}, true, 5, first},  // the first alone reads on from where the second stopped
        {{c.first, c.second}, true, 6, first},
        {{c.second, c.first}, true, 7, first},
    };
    int n = 0;
    for (const Pass& p : passes) {
      // Settings change before each pass and every pass has a fresh engine, so cursors carry over
      // only through the store.
      edit_settings([&](AppSettings& s) {
        s.event_channels = {};
        s.file_log_paths = p.watched;
      });
      // Two lines appended in one pass add one occurrence.
      if (p.appended) append(c.file, lines + lines);
      ScanEngine engine(machine());
      pass_ok(engine);
      const auto stored = issues();
      const Issue* found = issue_with_prefix(stored, prefix);
      // Count 0 marks the measuring pass, after which no issue may exist yet.
      if (p.count == 0) {
        EXPECT_FALSE(found) << "pass " << n;
      } else {
        ASSERT_TRUE(found) << "pass " << n;
        EXPECT_EQ(found->occurrence_count, p.count) << "pass " << n;
        EXPECT_EQ(found->source, "filelog:" + p.source) << "pass " << n;
      }
      ++n;
    }
  }
}

TEST_F(ScanPass, OneEngineRaisesADiskIssueOnceUntilItRecovers) {
  // A raw pointer to the fake is kept so the disk figures can be changed after the engine owns it.
  // The same engine then runs every pass, so its raised state persists.
  auto owned = machine();
  FakeSystemInfo* fake = owned.get();
  ScanEngine engine(std::move(owned));
  EXPECT_EQ(titles(pass_ok(engine)), std::vector<std::string>{"Storage is running low"});
  // Still 4 GiB free: already raised, so no notification.
  EXPECT_TRUE(pass_ok(engine).notifications.empty());
  fake->disks[0].available_bytes = 64 * GiB;  // 50 % free re-arms the rule
  // Recovering to 50 % free notifies nothing.
  EXPECT_TRUE(pass_ok(engine).notifications.empty());
  fake->disks[0].available_bytes = 4 * GiB;
  pass_ok(engine);
  // Count 2: raised on the first pass, and again after re-arming. The second and third passes
  // added nothing.
  EXPECT_EQ(issue_with_prefix(issues(), "threshold:disk")->occurrence_count, 2u);
}

TEST_F(ScanPass, HiddenSourceLeavesNoTrace) {
  // The app log's group key is ignored before the baseline pass runs.
  edit_settings([&](AppSettings& s) { s.ignored_group_keys = {group_key_for_source("filelog:" + app_log_)}; });
  ScanEngine engine(machine());
  pass_ok(engine);
  append(app_log_, kQuotaLines);
  append(cbs_log_, kCbsLine);
  test_support::LogCapture logs("mervane_lib::rules=trace");
  ScanOutcome out = pass_ok(engine);

  const auto stored = issues();
  // No issue from the hidden app log is stored, while the CBS file still reports.
  EXPECT_EQ(issue_with_prefix(stored, "log:file:"), nullptr);
  const Issue* cbs = issue_with_prefix(stored, "log:cbs:");
  ASSERT_TRUE(cbs);
  EXPECT_EQ(titles(out), std::vector<std::string>{cbs->title});
  EXPECT_TRUE(out.triage_candidates.empty());
  const auto news = only_messages(logs.events(), "new file-log issue detected");
  ASSERT_EQ(news.size(), 1u);
  // fields[1] is the source, as the second-pass test shows for the field order.
  EXPECT_EQ(news[0].fields[1].second, cbs->source);
  // Hidden findings still count as collected, and still move their file's cursor.
  EXPECT_EQ(only_messages(logs.events(), "scan: file logs collected")[0].fields,
            (Fields{{"watched", "2"}, {"issues", "2"}}));
  // The cursor stands at the file's end, so the hidden lines will not be read again.
  EXPECT_EQ(count_rows("SELECT offset FROM file_log_cursors WHERE path = '" + app_log_ + "'"),
            static_cast<std::int64_t>(fs::file_size(app_log_)));
}

TEST_F(ScanPass, RetentionPrunesOldSamplesAcknowledgedIssuesAndActivityLog) {
  // The activity log is process-wide: it is ours only when this test created it.
  logging::Logbook::global().record("INFO", "retention-test", "marker", std::nullopt);
  if (count_rows("SELECT COUNT(*) FROM sqlite_master WHERE name = 'activity_log'") != 1 ||
      count_rows("SELECT COUNT(*) FROM activity_log WHERE message = 'marker'") != 1)
    GTEST_SKIP() << "the activity log belongs to another data directory in this process";

  // A 7-day retention makes every 2020 row old enough to prune.
  edit_settings([](AppSettings& s) { s.retention_days = 7; });
  auto db = sqlite::Database::open_read_write_create(tmp_.file("data/mervane.db"));
  // A second connection inserts a 2020 sample and a 2020 activity entry directly.
  ASSERT_TRUE(db->execute_batch(
                    "INSERT INTO samples (timestamp, score, cpu, memory, disk_free, wifi, critical_count, "
                    "warning_count) VALUES ('2020-01-01T00:00:00+00:00', 90, 1, 1, 50, NULL, 0, 0);"
                    "INSERT INTO activity_log (ts, level, target, message, fields) VALUES "
                    "('2020-01-01T00:00:00+00:00', 'INFO', 't', 'old entry', NULL);")
                  .ok());
  // Both issues are stored and then backdated to 2020. Only the acknowledged one is expected to be
  // pruned.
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
  // Only the sample this pass wrote is left.
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM samples"), 1);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM samples WHERE timestamp < '2021'"), 0);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM issues WHERE fingerprint = 'threshold:old_acknowledged'"), 0);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM issues WHERE fingerprint = 'threshold:old_open'"), 1);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM activity_log WHERE message = 'old entry'"), 0);
  // The recent marker survives the pruning.
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM activity_log WHERE message = 'marker'"), 1);
}

TEST_F(ScanPass, WifiUnavailableClearsWifiThresholdIssues) {
  // 50 % free keeps the disk rule quiet, so only the seeded issues are open.
  disk_free_ = 64;
  for (const char* fp : {"threshold:wifi", "threshold:wifi_disconnect", "threshold:cpu"})
    ASSERT_TRUE(store_->upsert_issue(fp, "t", "s", Severity::warning, Category::network, {}, "e", "threshold",
                                     std::nullopt, std::nullopt)
                    .ok());
  // An empty status makes Wi-Fi unavailable for this pass.
  wifi_ = {};
  ScanEngine engine(machine());
  test_support::LogCapture logs("mervane_lib::rules=trace");
  ScanOutcome out = pass_ok(engine);
  EXPECT_EQ(out.health.open_warning, 1u);  // only the CPU issue is left open
  const auto cleared = only_messages(logs.events(), "scan: cleared Wi-Fi threshold issues because Wi-Fi is unavailable");
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_EQ(cleared[0].level, logging::Level::Info);
  // Count 2: the two Wi-Fi fingerprints are cleared, and the CPU one stays.
  EXPECT_EQ(cleared[0].fields, (Fields{{"count", "2"}}));
  pass_ok(engine);  // nothing left to clear: no second event
  EXPECT_EQ(only_messages(logs.events(), "scan: cleared Wi-Fi threshold issues because Wi-Fi is unavailable").size(),
            1u);
}

TEST_F(ScanPass, LatencyResultsJoinTheSampleAndTheScore) {
  // 50 % free keeps a disk issue out of this pass.
  disk_free_ = 64;
  // Only "/" is served, so the second target, at "/b", gets a 404.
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
  // Each latency result keeps the position of its target in the settings.
  EXPECT_FALSE(reached.health.metrics.latency[1].ok);  // 404

  // A loopback port with nothing listening, so the probe is refused.
  const std::string refused = fmt::format("http://127.0.0.1:{}/", mervane_lib::test_support::unused_loopback_port());
  edit_settings([&](AppSettings& s) { s.latency_targets = {LatencyTarget::make(refused, "down")}; });
  ScanOutcome failed = pass_ok(engine);
  ASSERT_EQ(failed.health.metrics.latency.size(), 1u);
  EXPECT_FALSE(failed.health.metrics.latency[0].ok);
  edit_settings([&](AppSettings& s) { s.latency_targets = {}; });
  ScanOutcome none = pass_ok(engine);
  // An unreachable target lowers the score below that of a pass with no targets.
  EXPECT_LT(failed.health.score, none.health.score);
  // The newest stored sample holds the score of the last pass.
  EXPECT_EQ(count_rows("SELECT score FROM samples ORDER BY id DESC LIMIT 1"), none.health.score);
}

}  // namespace
}  // namespace mervane_lib::rules
