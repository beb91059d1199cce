/*
 * Tests the prompt builders. System texts are compared with files under the test source tree, and
 * issue and evaluation user texts are checked character for character. Other tests cover the log
 * tail read from a "filelog:" source, the grouping of issues under watched locations with counting
 * limits, and the byte budgets that must hold for hostile input. They also check that invalid
 * UTF-8 is repaired so no cut splits a character.
 */
#include "gemini/prompt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "base/utf8.h"
#include "support/sample_issue.h"
#include "support/temp_dir.h"

namespace mervane_lib::gemini {
namespace {

using test_support::sample_issue;

// Read raw; a missing file records a failure and yields an empty string, so the comparison fails
// too.
std::string expected_file(const std::string& name) {
  std::ifstream in(std::string(MERVANE_TEST_SOURCE_DIR) + "/gemini/expected/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Prompts, SystemTextsMatchTheExpectedFiles) {
  EXPECT_EQ(build_issue_prompt(sample_issue(), AppSettings::defaults()).system,
            expected_file("issue_prompt_system.txt"));
  EXPECT_EQ(build_eval_prompt(HealthSummary{}, {}, AppSettings::defaults()).system,
            expected_file("eval_prompt_system.txt"));
}

// Outside text reaches the prompts as it is; the budgets still hold and no character is split.
TEST(Prompts, HostileLogTextStaysWithinBudgets) {
  test_support::TempDir tmp;
  // Stored titles and evidence are text already; the files hold raw bytes.
  const std::string hostile = "\x1b[31mred\x1b[0m \x07\x01 \xE2\x82\xAC ";
  // Adds two bytes that are invalid in UTF-8, present only in the files and not in the stored
  // titles or evidence.
  const std::string raw = hostile + "\xff\xfe broken ";
  // A single 1 MiB line with a lone lead byte every 97 bytes, so its sequences are broken
  // throughout.
  std::string huge(1 << 20, 'x');  // one 1 MiB line
  for (std::size_t i = 0; i < huge.size(); i += 97) huge[i] = '\xe2';  // truncated sequences
  std::string recent;
  // 600 recent lines follow the huge one, so an 8 KiB tail sees only recent lines.
  for (int n = 0; n < 600; ++n) recent += raw + "\n";
  AppSettings s = AppSettings::defaults();
  s.excluded_log_paths.clear();
  s.file_log_paths = {tmp.str()};
  std::vector<Issue> issues;
  for (int f = 0; f < 20; ++f) {
    // Twenty files, each with the huge line first and the recent lines last.
    const std::string path = tmp.write("log" + std::to_string(f) + ".log", raw + huge + "\n" + recent);
    Issue i = sample_issue();
    i.source = "filelog:" + path;
    i.title = hostile;
    i.evidence = hostile + std::string(5000, 'y');
    issues.push_back(i);
  }
  const std::string user = build_eval_prompt(HealthSummary{}, issues, s).user;
  // With 20 file-log issues, only some tails fit, and the omission notice must appear.
  EXPECT_NE(user.find("\xE2\x80\xA6" "additional excerpts omitted (size budget)."), std::string::npos);
  // 20 issues with 900-character evidence, 12 tails of at most 8 KiB, and the fixed sections.
  EXPECT_LT(user.size(), 20u * (900u * 3 + 200) + 12u * (8192 + 300) + 4096);
  // substr(8) removes the "filelog:" prefix.
  const std::string tail = read_log_tail(issues[0].source.substr(8));
  // The bound is 20 × (900 × 3 + 200) = 58,000, plus 12 × (8192 + 300) = 101,904, plus 4096,
  // giving 164,000 bytes in all.
  EXPECT_LE(tail.size(), 8192u);
  const std::string issue_user = build_issue_prompt(issues[0], s).user;
  // Issue evidence of about 5,000 bytes, one tail of at most 8 KiB and fixed sections, bounded the
  // same way.
  EXPECT_LT(issue_user.size(), 5000u + 8192 + 4096);
  // Every invalid byte of the files became U+FFFD and no cut split a character.
  EXPECT_TRUE(is_valid_utf8(user));
  // Repair happens before each cut, so the tail and both prompts are valid UTF-8 even though the
  // files are not.
  EXPECT_TRUE(is_valid_utf8(tail));
  EXPECT_TRUE(is_valid_utf8(issue_user));
}

TEST(IssuePrompt, ExactUserTextWithoutLogTail) {
  const GeminiPrompt p = build_issue_prompt(sample_issue(), AppSettings::defaults());
  // The 634-byte size is the one gemini_request_test subtracts from the prompt budget.
  EXPECT_EQ(p.system.size(), 634u);
  EXPECT_EQ(p.user,
            "## Issue\nTitle: CPU busy\nSeverity: warning\nCategory: performance\nSeen: 3\xC3\x97\n"
            "First: 2026-01-01T00:00:00+00:00\nLast: 2026-01-02T00:00:00+00:00\nSource: threshold\n\n"
            "Summary:\nThe CPU stayed \"high\".\nFor minutes.\n\nRecommendations:\n- Close apps\n- Restart\n\n"
            "Evidence:\ncpu=97\n");
  Issue bare = sample_issue();
  bare.evidence.reset();
  bare.recommendations.clear();
  bare.source = "eventlog:System";
  const std::string user = build_issue_prompt(bare, AppSettings::defaults()).user;
  // Missing evidence shows "(none)", empty recommendations leave a blank list, and an eventlog
  // source adds no tail section.
  EXPECT_TRUE(user.ends_with("Recommendations:\n\n\nEvidence:\n(none)\n")) << user;
}

TEST(IssuePrompt, LogTailSection) {
  test_support::TempDir tmp;
  const std::string path = tmp.write("app.log", "line one\nline two\n");
  Issue i = sample_issue();
  i.source = "filelog:" + path;
  AppSettings s = AppSettings::defaults();
  s.excluded_log_paths.clear();
  // A "filelog:" source adds its tail in a fenced block under the file's path.
  EXPECT_TRUE(build_issue_prompt(i, s).user.ends_with(
      "\n## Recent log tail\nPath: " + path + "\n```\nline one\nline two\n\n```\n"));
  // An excluded folder drops the tail section, so the text ends at the evidence.
  s.excluded_log_paths = {tmp.str()};
  EXPECT_TRUE(build_issue_prompt(i, s).user.ends_with("Evidence:\ncpu=97\n"));
  s.excluded_log_paths.clear();
  // A missing file still gets the section, with an empty fence.
  i.source = "filelog:" + tmp.file("gone.log");
  EXPECT_TRUE(build_issue_prompt(i, s).user.ends_with("```\n\n```\n"));
}

TEST(LogTail, SizesBinaryAndInvalidText) {
  test_support::TempDir tmp;
  EXPECT_EQ(read_log_tail(tmp.write("small.log", std::string(100, 'a'))), std::string(100, 'a'));
  std::string big;
  for (int i = 0; i < 1000; ++i) big += "line " + std::to_string(1000 + i) + "\n";  // 10 bytes a line
  const std::string tail = read_log_tail(tmp.write("big.log", big));
  // 1000 lines of 10 bytes make 10,000 bytes. The last 8192 start 2 bytes into a line, and that
  // partial line is dropped, leaving 8190.
  EXPECT_EQ(tail.size(), 8190u);  // the last 8192 bytes minus the 2 bytes of the cut line
  EXPECT_TRUE(big.ends_with(tail));
  std::string binary = "x";
  binary += '\0';
  // A NUL at byte 1 marks the file as binary and the tail is empty.
  EXPECT_EQ(read_log_tail(tmp.write("bin.log", binary + std::string(300, 'y'))), "");
  std::string late_nul(300, 'a');
  late_nul += '\0';
  late_nul += "b";
  // A NUL at byte 300 does not mark the file as binary; it is removed from the tail.
  EXPECT_EQ(read_log_tail(tmp.write("late.log", late_nul)), std::string(300, 'a') + "b");
  const std::string invalid = read_log_tail(tmp.write("bad.log", std::string(9000, '\xff')));
  EXPECT_LE(invalid.size(), 8192u);
  // 9000 invalid bytes become whole 3-byte replacements within 8192 bytes.
  EXPECT_EQ(invalid.size() % 3, 0u);  // whole replacement characters only
  EXPECT_EQ(read_log_tail(tmp.write("empty.log", "")), "");
}

TEST(EvalPrompt, EmptyDevice) {
  HealthSummary h;
  h.score = 100;
  h.status_line = "All good";
  h.metrics.cpu_percent = 12.4f;
  h.metrics.memory_percent = 50.6f;
  h.metrics.disk_free_percent = 40.0f;
  h.metrics.disk_free_gb = 100.04;
  h.metrics.disk_total_gb = 250.0;
  h.metrics.wifi_available = true;
  h.metrics.wifi_connected = true;
  // One target reachable without a time and one failed without a reason, rendered as "? ms" and
  // "failed (error)".
  h.metrics.latency = {{"http://127.0.0.1:1/", "Local", true, std::nullopt, std::nullopt},
                       {"http://127.0.0.1:2/", "Down", false, std::nullopt, std::nullopt}};
  h.last_scan = "2026-01-02T00:00:00+00:00";
  AppSettings s = AppSettings::defaults();
  s.file_log_paths.clear();
  const GeminiPrompt p = build_eval_prompt(h, {}, s);
  // 12.4 rounds to 12 and 50.6 to 51. Disk used is 100 − 40 = 60 %, and 100.04 GB prints as 100.0.
  // The system text is 1642 bytes.
  EXPECT_EQ(p.system.size(), 1642u);
  EXPECT_EQ(p.user,
            "## Current metrics\nScore: 100\nStatus: All good\nCPU: 12%\nMemory: 51%\n"
            "Disk used: 60% (100.0 GB free of 250.0 GB)\nWi-Fi: on\nTop CPU: n/a\nTop memory: n/a\n"
            "Open issues: 0 critical, 0 warning, 0 info\nLast scan: 2026-01-02T00:00:00+00:00\n"
            "Latency:\n- Local: ? ms\n- Down: failed (error)\n"
            "\n## Watched log locations\n\nNo file-log locations configured.\n"
            "\n## Open issues (grouped by location)\n\nNone open.\n"
            "\n## Supporting log excerpts (open issues only)\n\nNo open file-log issues \xE2\x80\x94 no supporting "
            "excerpts.\n");
}

TEST(EvalPrompt, GroupingLimitsAndExcerpts) {
  test_support::TempDir tmp;
  const std::string folder = tmp.str();
  const std::string sub = folder + "/sub";
  const std::string log = tmp.write("sub/app.log", "boom\n");
  AppSettings s = AppSettings::defaults();
  s.excluded_log_paths.clear();
  std::string backslashed = folder;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  // Backslashes compare as slashes, so the third path folds into the first and two locations
  // remain.
  s.file_log_paths = {folder, sub, backslashed};  // the third is the first again, by key
  EXPECT_EQ(watched_locations(s).size(), 2u);

  std::vector<Issue> issues;
  for (int i = 0; i < 45; ++i) {
    Issue issue = sample_issue();
    issue.title = "Issue " + std::to_string(i);
    if (i < 2) issue.source = "filelog:" + log;
    // Only the lower-case "keep" shows the confirmed mark; "Keep" gets none.
    if (i == 0) issue.triage_status = "keep";
    if (i == 1) issue.triage_status = "Keep";
    issues.push_back(issue);
  }
  const std::string user = build_eval_prompt(HealthSummary{}, issues, s).user;
  // Both file-log issues belong to the subfolder, the longer of the two locations holding them.
  const size_t sub_heading = user.find("Path: `" + sub + "`");
  // The log lies in both watched folders, and the issues go to the longer path, so the outer
  // folder reports none.
  ASSERT_NE(sub_heading, std::string::npos);
  EXPECT_NE(user.find("No open issues from this location."), std::string::npos);
  EXPECT_NE(user.find("1. **Issue 0** [warning \xC2\xB7 Gemini: confirmed]", sub_heading), std::string::npos);
  EXPECT_NE(user.find("2. **Issue 1** [warning]", sub_heading), std::string::npos);
  // Issues without a file-log source go under "Other / system", numbered again from 1.
  EXPECT_NE(user.find("### Other / system\n1. **Issue 2** [warning]"), std::string::npos);
  EXPECT_EQ(user.find("**Issue 40**"), std::string::npos);
  // Of 45 issues, 40 are listed ("Issue 0" to "Issue 39") and the other 5 are counted in the
  // notice.
  EXPECT_NE(user.find("\xE2\x80\xA6" "and 5 more open issues omitted for size.\n"), std::string::npos);
  // The excerpt shows the file's content in a fence, with a blank line before the closing fence.
  EXPECT_NE(user.find("### `" + log + "`\n```\nboom\n\n```\n\n"), std::string::npos);
}

TEST(EvalPrompt, Helpers) {
  // The limit counts characters, not bytes, so two two-byte characters keep 4 bytes.
  EXPECT_EQ(truncate_chars("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(truncate_chars("abc", 10), "abc");
  std::string evidence;
  for (int i = 0; i < 1000; ++i) evidence += "\xE2\x82\xAC";
  Issue i = sample_issue();
  i.evidence = evidence;
  // 1000 three-byte characters; the excerpt keeps 900 of them (2700 bytes) and the 901st is
  // absent.
  EXPECT_NE(format_eval_issue(1, i).find(evidence.substr(0, 2700) + "\n\n"), std::string::npos);
  EXPECT_EQ(format_eval_issue(1, i).find(evidence.substr(0, 2703)), std::string::npos);
  // Stray continuation bytes are characters of their own once repaired, not the tail of the one before.
  i.evidence = "a" + std::string(2000, '\x80');
  // Each of the 2000 stray bytes becomes its own replacement, so 900 characters are "a" plus 899
  // of them.
  std::string excerpt = "a";
  for (int n = 0; n < 899; ++n) excerpt += "\uFFFD";
  EXPECT_NE(format_eval_issue(1, i).find("Evidence excerpt:\n" + excerpt + "\n\n"), std::string::npos);
}

}  // namespace
}  // namespace mervane_lib::gemini
