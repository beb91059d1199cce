/*
 * Checks how issues and issue groups are filtered and formatted. The list text streams through
 * TextChunks as issues are added, and `finish` closes it with a count or a "no matching" line. The
 * file also covers the detail text with its optional sections, group counting in first-seen order,
 * group lines and JSON rows with favorite markers, and favorite matching with optional trimming.
 * `ListPieces` records every piece TextChunks hands on and checks that each piece ends on a line
 * boundary.
 */
#include "cli/commands/issue_format.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/json_output.h"

namespace mervane_lib::cli {
namespace {

// Every issue built here has category storage and the same first and last seen times. The title is
// built from the id, and the count defaults to 1.
Issue make_issue(std::string id, std::string source, Severity severity, std::uint64_t count = 1) {
  Issue i;
  i.id = std::move(id);
  i.title = "Title " + i.id;
  i.summary = "Summary";
  i.severity = severity;
  i.category = Category::storage;
  i.occurrence_count = count;
  i.first_seen = "2024-01-01T00:00:00+00:00";
  i.last_seen = "2024-01-02T00:00:00+00:00";
  i.source = std::move(source);
  return i;
}

TEST(IssueFormat, ListFilterByGroupIgnoresAsciiCaseAndBySeverity) {
  // The expected outputs below show how sources map to groups: "threshold" becomes "live", a
  // "filelog:" path becomes "log:" plus its directory, and any other source becomes "other:" plus
  // the source.
  const std::vector<Issue> issues{make_issue("a", "filelog:C:\\Logs\\app.log", Severity::warning),
                                  make_issue("b", "threshold", Severity::info),
                                  make_issue("c", "filelog:c:\\logs\\other.log", Severity::critical)};
  auto kept = [&](const IssueListFilter& filter) {
    std::string ids;
    for (const auto& issue : issues)
      if (filter.keeps(issue)) ids += issue.id;
    return ids;
  };
  // An empty filter keeps every issue.
  EXPECT_EQ(kept({}), "abc");
  // The group "LOG:C:\\LOGS" keeps both a and c, whose paths differ only in ASCII case.
  EXPECT_EQ(kept({"LOG:C:\\LOGS", std::nullopt}), "ac");
  // parse_severity accepts "INFO" in capitals here.
  EXPECT_EQ(kept({std::nullopt, parse_severity("INFO")}), "b");
  // Both criteria must hold at once: the group keeps a and c, and the severity narrows that to c.
  EXPECT_EQ(kept({"log:c:\\logs", Severity::critical}), "c");
}

// The listing's text as the pieces handed on make it up, each piece but the last ending in a
// line feed.
struct ListPieces {
  std::vector<std::string> pieces;
  TextChunks chunks;

  explicit ListPieces(std::size_t piece_bytes)
      : chunks([this](std::string_view piece) { pieces.emplace_back(piece); }, piece_bytes) {}

  std::string whole() const {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i + 1 < pieces.size()) {
        // Every piece except the last must end in a line feed, so no line is ever split between
        // two pieces.
        EXPECT_EQ(pieces[i].back(), '\n') << pieces[i];
      }
      out += pieces[i];
    }
    return out;
  }
};

TEST(IssueFormat, ListText) {
  const std::vector<Issue> three{make_issue("a", "threshold", Severity::critical, 3),
                                 make_issue("b", "event:Disk", Severity::warning),
                                 make_issue("c", "threshold", Severity::info)};
  const std::string three_text =
      "[critical] Title a (3x)  a\n"
      "    group: live\n"
      "[warning] Title b (1x)  b\n"
      "    group: other:event:Disk\n"
      "[info] Title c (1x)  c\n"
      "    group: live\n"
      "\n"
      "3 issue(s).\n";
  // A 1-byte size is smaller than any line, 20 falls mid-line, and 64 KiB holds the whole text.
  // The joined output must be identical for all three.
  for (const std::size_t piece_bytes : {std::size_t{1}, std::size_t{20}, std::size_t{64 * 1024}}) {
    ListPieces empty(piece_bytes);
    // Calling finish with no issues added gives only the "No matching issues." line.
    IssueListText(empty.chunks).finish();
    EXPECT_EQ(empty.whole(), "No matching issues.\n");

    ListPieces listed(piece_bytes);
    IssueListText text(listed.chunks);
    for (const Issue& issue : three) text.add(issue);
    text.finish();
    EXPECT_EQ(listed.whole(), three_text) << piece_bytes;
  }
}

TEST(IssueFormat, ListTextGoesOutInPiecesAsTheIssuesAreAdded) {
  ListPieces listed(100);
  IssueListText text(listed.chunks);
  std::string expected;
  for (int i = 0; i < 50; ++i) {
    Issue issue = make_issue(std::to_string(i), "filelog:/var/log/app.log", Severity::warning);
    issue.title = "T\xE2\x80\xA6 " + std::string(static_cast<std::size_t>(i), 'x');
    text.add(issue);
    expected += "[warning] " + issue.title + " (1x)  " + issue.id + "\n    group: log:/var/log\n";
  }
  // A listing whose read fails now has handed on the pieces already full and nothing else.
  const std::string before_finish = listed.whole();
  EXPECT_GT(listed.pieces.size(), 10u);
  EXPECT_EQ(before_finish, expected.substr(0, before_finish.size()));
  EXPECT_GT(expected.size() - before_finish.size(), 0u);
  // What is still held back stays under one piece plus room for an entry, so added issues go out
  // as they fill pieces rather than all at finish.
  EXPECT_LT(expected.size() - before_finish.size(), 100u + 200u);
  text.finish();
  // finish hands on the remainder, then a blank line and the count.
  EXPECT_EQ(listed.whole(), expected + "\n50 issue(s).\n");
}

TEST(IssueFormat, DetailTextOptionalSections) {
  Issue issue = make_issue("a", "threshold", Severity::warning, 2);
  // Values are aligned at column 10, and the count is shown as "<n>x".
  EXPECT_EQ(issue_detail_text(issue),
            "Title a [warning]\n"
            "Category: storage\n"
            "Summary:  Summary\n"
            "Seen:     2x\n"
            "First:    2024-01-01T00:00:00+00:00\n"
            "Last:     2024-01-02T00:00:00+00:00\n"
            "Source:   threshold\n");
  // Recommendations and evidence appear after Source only when they are set. Evidence is printed
  // verbatim, including its inner line feed.
  issue.recommendations = {"Free space", "Restart"};
  issue.evidence = "line one\nline two";
  const std::string text = issue_detail_text(issue);
  EXPECT_NE(text.find("Source:   threshold\nWhat to try:\n  - Free space\n  - Restart\nEvidence:\nline one\nline two\n"),
            std::string::npos)
      << text;
}

TEST(GroupFormat, CountsInFirstSeenOrderWithMarkers) {
  const std::vector<Issue> issues{make_issue("a", "threshold", Severity::critical),
                                  make_issue("b", "event:Disk", Severity::warning),
                                  make_issue("c", "threshold", Severity::info)};
  // Issues a and c share "live", so there are 2 groups, kept in the order they were first seen,
  // with live counting 2.
  const GroupCounts groups = count_issue_groups(issues);
  ASSERT_EQ(groups.order.size(), 2u);
  EXPECT_EQ(groups.order[1], "other:event:Disk");
  // Favorites match ignoring ASCII case. A favorite line starts with "* " and any other line with
  // two spaces.
  EXPECT_EQ(group_list_lines(groups, {"OTHER:EVENT:DISK"}),
            (std::vector<std::string>{"  live  (2 open)", "* other:event:Disk  (1 open)"}));
  EXPECT_EQ(group_list_lines({}, {}), std::vector<std::string>{"No open issue groups."});
  // One row is made per given key, in the given order. A key with no issues gets open_issues 0,
  // and the row keys come out sorted by json_text.
  EXPECT_EQ(json_text(nlohmann::json(group_rows_json({"live", "missing"}, groups.counts, {"LIVE"})), false),
            "[{\"favorite\":true,\"key\":\"live\",\"open_issues\":2},"
            "{\"favorite\":false,\"key\":\"missing\",\"open_issues\":0}]");
}

TEST(GroupFormat, FavoriteMatchTrimsOnlyWhenAsked) {
  const std::vector<std::string> favorites{"k"};
  // With trimming on, surrounding spaces are removed and case is ignored. With it off, the spaces
  // make the match fail, and a longer key never matches.
  EXPECT_TRUE(is_favorite_group(favorites, "K", true));
  EXPECT_TRUE(is_favorite_group(favorites, "  k ", true));
  EXPECT_FALSE(is_favorite_group(favorites, "  k ", false));
  EXPECT_FALSE(is_favorite_group(favorites, "kk", true));
}

}  // namespace
}  // namespace mervane_lib::cli
