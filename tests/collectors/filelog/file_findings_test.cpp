/*
 * Tests turn appended log text into findings, both whole through findings_from_appended_text and
 * in pieces through AppendedTextScan, whose feed calls take any cuts and whose finish call applies
 * a playbook list. A concerning line's shape becomes its fingerprint. A shape that no playbook
 * explains needs two sightings and becomes a triage candidate, while an explained shape counts at
 * once. Each kept finding carries the offset of its shape's last line, with the base offset added,
 * and both the shapes looked at and the findings kept are capped.
 */
#include "collectors/filelog/file_findings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "collectors/filelog/line_rules.h"
#include "playbooks/loader.h"
#include "support/counting_playbooks.h"

namespace mervane_lib::collectors::filelog {
namespace {

// A non-CBS file context: its location "App" and file name "app.log" show up in titles, and its
// path shows up in the evidence, source and summary.
FileContext app_log() { return {"D:\\app\\app.log", "App", "D:\\app", "app.log", false}; }

// The fingerprint prefix decides which findings this playbook explains: "log:" covers every file
// and CBS fingerprint here, while "log:file:" covers only those of non-CBS files.
playbooks::Playbook log_playbook(const std::string& prefix) {
  playbooks::Playbook p;
  p.id = "any-log";
  p.match.kind = "log";
  p.match.fingerprint_prefix = prefix;
  p.title = "Log trouble";
  p.summary = "Something logged an error";
  p.severity = "warning";
  p.steps = {"Look at it."};
  return p;
}

// Playbooks are asked for only when a concerning line is met. The empty text and the INFO line
// leave the count at zero, and one ERROR line asks once but yields nothing.
TEST(FileFindings, AskForPlaybooksOnlyForAConcerningLine) {
  test_support::CountingPlaybooks playbooks;
  EXPECT_TRUE(findings_from_appended_text(app_log(), "", 0, playbooks.source()).empty());
  EXPECT_TRUE(findings_from_appended_text(app_log(), "2024-05-01 10:00:00 INFO started\n", 0, playbooks.source()).empty());
  EXPECT_EQ(playbooks.asked(), 0);
  EXPECT_TRUE(findings_from_appended_text(app_log(), "ERROR: quota exceeded\n", 0, playbooks.source()).empty());
  EXPECT_EQ(playbooks.asked(), 1);
}

TEST(FileFindings, UnexplainedShapeNeedsTwoSightings) {
  const std::string once = "ERROR: quota exceeded for user 1001\n";
  EXPECT_TRUE(findings_from_appended_text(app_log(), once, 0, {}).empty());

  const std::string text = "ERROR: quota exceeded for user 1001\nplain line\nERROR: quota exceeded for user 42\n";
  // Both ERROR lines fold to "error quota exceeded for user NUM", so the second sighting keeps the
  // finding. Its offset is base 100 plus the 36-byte first line plus the 11-byte "plain line\n",
  // which gives 147.
  auto f = findings_from_appended_text(app_log(), text, 100, {});
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].ingest_offset, 100u + 36 + 11);
  EXPECT_EQ(f[0].evidence, "Path: D:\\app\\app.log\nLocation: App\nLogTime: none\n\nERROR: quota exceeded for user 42");
  EXPECT_EQ(f[0].severity, Severity::info);
  EXPECT_TRUE(f[0].triage_candidate);
  EXPECT_EQ(f[0].category, Category::updates);
  EXPECT_EQ(f[0].source, "filelog:D:\\app\\app.log");
  EXPECT_EQ(f[0].title, "Possible issue in App \xC2\xB7 app.log");
  EXPECT_EQ(f[0].summary, "A concerning log line appeared in D:\\app/app.log. Needs a quick review.");
  EXPECT_EQ(f[0].fingerprint, "log:file:app.log:" + short_sha256_hex("error quota exceeded for user NUM"));
  EXPECT_FALSE(f[0].observed_at.has_value());
}

TEST(FileFindings, PlaybookTextsAndCbsFingerprints) {
  FileContext cbs{"C:\\Windows\\Logs\\CBS\\CBS.log", "CBS", "C:\\Windows\\Logs\\CBS", "CBS.log", true};
  // The list is loaded from a folder that does not exist. The single CBS line still gives a
  // finding that is not a triage candidate, so one of these playbooks explains its "log:cbs:"
  // fingerprint, and the line's leading timestamp fills observed_at and the LogTime line.
  auto builtin = playbooks::load_playbooks_from("/nonexistent-data-dir-for-builtin");
  ASSERT_TRUE(builtin.ok());
  const std::string line = "2026-03-01 10:15:30, Error CBS Failed to resolve package [HRESULT = 0x800f0831]";
  auto f = findings_from_appended_text(cbs, line, 0, *builtin);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].fingerprint.rfind("log:cbs:", 0), 0u);
  EXPECT_EQ(f[0].title.rfind("CBS \xC2\xB7 ", 0), 0u);
  EXPECT_FALSE(f[0].triage_candidate);
  EXPECT_TRUE(f[0].observed_at.has_value());
  EXPECT_NE(f[0].evidence.find("\nLogTime: 20"), std::string::npos);

  // Under a "log:file:" playbook, one fatal line counts at once and takes the playbook's title,
  // severity and steps.
  auto with_playbook = findings_from_appended_text(app_log(), "fatal: disk gone\n", 0, std::vector{log_playbook("log:file:")});
  ASSERT_EQ(with_playbook.size(), 1u);
  EXPECT_EQ(with_playbook[0].title, "App \xC2\xB7 Log trouble");
  EXPECT_EQ(with_playbook[0].summary, "Something logged an error \xE2\x80\x94 from D:\\app/app.log");
  EXPECT_EQ(with_playbook[0].severity, Severity::warning);
  EXPECT_EQ(with_playbook[0].steps, std::vector<std::string>{"Look at it."});
}

TEST(FileFindings, LineEndsAndOffsets) {
  const std::vector<playbooks::Playbook> all = {log_playbook("log:")};
  // "ok\r\n" and the empty "\r\n" take 6 bytes, so "first error" starts at 10+6. It and its
  // "\r\r\n" take 14 more, so "second fatal" starts at 30 and is kept even though no feed ends it.
  const std::string text = "ok\r\n\r\nfirst error\r\r\nsecond fatal";  // no feed after the last line
  auto f = findings_from_appended_text(app_log(), text, 10, all);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].ingest_offset, 10u + 6);
  EXPECT_TRUE(f[0].evidence.ends_with("\n\nfirst error"));
  EXPECT_EQ(f[1].ingest_offset, 10u + 6 + 14);
  EXPECT_TRUE(f[1].evidence.ends_with("\n\nsecond fatal"));
  // A suppressing text ("error code 0") outweighs the concerning word, even when every fingerprint
  // is explained.
  EXPECT_TRUE(findings_from_appended_text(app_log(), "Operation completed successfully, error code 0\n", 0, all).empty());
}

TEST(FileFindings, ShapeAndFindingLimits) {
  const std::vector<playbooks::Playbook> all = {log_playbook("log:")};
  std::string text;
  for (char c = 'a'; c < 'a' + 20; ++c) text += std::string("error in module ") + c + c + "\n";
  auto f = findings_from_appended_text(app_log(), text, 0, all);
  EXPECT_EQ(f.size(), kMaxFindingsPerFile);

  // Unexplained shapes each seen twice: only the first 12 shapes are looked at, then reading stops.
  std::string twice;
  for (char c = 'a'; c < 'a' + 12; ++c) twice += std::string("error in module ") + c + c + "\n";
  twice += twice;  // these repeats come after the stop
  // With no playbook, the first twelve lines are single sightings and the repeats come after the
  // shape limit, so no shape reaches two.
  auto none = findings_from_appended_text(app_log(), twice, 0, {});
  EXPECT_TRUE(none.empty());
}

// A line whose shape is too long to be remembered is still known again by its fingerprint, fed
// whole or in pieces much shorter than the line.
TEST(FileFindings, LongLinesOfOneShapeCountTogether) {
  // Both lines fold to "error NUM" followed by the same run, three times the remembered shape
  // size. The second line is kept at its own start whatever the piece size.
  const std::string words(3 * kRememberedShapeBytes, 'w');
  const std::string first = "ERROR 17 " + words + "\n";
  const std::string second = "Error 4711 " + words + "\n";
  const std::string text = "2024-05-01 10:00:00 INFO start\n" + first + second;
  for (std::size_t piece : {text.size(), std::size_t{1000}, std::size_t{7}}) {
    AppendedTextScan scan(app_log(), 100);
    for (std::size_t at = 0; at < text.size(); at += piece) scan.feed(std::string_view(text).substr(at, piece));
    auto found = scan.finish({});
    ASSERT_EQ(found.size(), 1u) << "pieces of " << piece;
    EXPECT_EQ(found[0].ingest_offset, 100 + text.size() - second.size());
    EXPECT_TRUE(found[0].evidence.ends_with("\n\nError 4711 " + words)) << found[0].evidence.substr(0, 80);
  }
}

// The text fed in pieces, cut anywhere (inside a line, a trigger word, a CR LF pair, right
// after a line feed), gives what the whole text gives: lines are whole with their own offsets.
TEST(FileFindings, TextFedInPiecesGivesTheSameFindings) {
  const std::vector<playbooks::Playbook> all = {log_playbook("log:")};
  const std::string text =
      "plain\r\n\nfirst ERROR at 10:00\r\r\nok, no error\nsecond fatal\n\nERROR again at 11:00\n"
      "index corruption\r\nlast line is critical";
  // Flattens findings to fingerprint, offset and evidence, so that a whole-text result and a
  // piecewise one compare as one string.
  auto digest = [](const std::vector<Finding>& found) {
    std::string d;
    for (const auto& f : found) d += f.fingerprint + "@" + std::to_string(*f.ingest_offset) + ":" + f.evidence + "|";
    return d;
  };
  const std::string whole = digest(findings_from_appended_text(app_log(), text, 7, all));
  // Five lines are concerning and not suppressed: the two ERROR lines, "second fatal", "index
  // corruption" and the unterminated last line. "ok, no error" is suppressed.
  ASSERT_EQ(std::count(whole.begin(), whole.end(), '|'), 5) << whole;
  // Each first cut is paired with a second cut at every fifth position from it, splitting the text
  // into three pieces, some of them empty.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    for (std::size_t second = cut; second <= text.size(); second += 5) {
      AppendedTextScan scan(app_log(), 7);
      scan.feed(std::string_view(text).substr(0, cut));
      scan.feed(std::string_view(text).substr(cut, second - cut));
      scan.feed(std::string_view(text).substr(second));
      EXPECT_EQ(digest(scan.finish(all)), whole) << "cut at " << cut << " and " << second;
    }
  }
  AppendedTextScan bytes(app_log(), 7);
  for (char c : text) bytes.feed(std::string_view(&c, 1));
  EXPECT_EQ(digest(bytes.finish(all)), whole);

  // The shape limit reached in an early piece: later pieces are not looked at.
  std::string shapes;
  for (char c = 'a'; c < 'a' + 12; ++c) shapes += std::string("error in module ") + c + c + "\n";
  AppendedTextScan limited(app_log(), 0);
  limited.feed(shapes + "error in");
  // full() is already true after the twelve shape lines, before the half line "error in" is
  // completed by the next feed.
  EXPECT_TRUE(limited.full());
  limited.feed(" module aa\n");
  limited.feed(shapes);
  EXPECT_TRUE(limited.finish({}).empty());  // each shape seen once: none kept
}

}  // namespace
}  // namespace mervane_lib::collectors::filelog
