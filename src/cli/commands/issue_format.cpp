/*
 * Builds the text and JSON forms of the issue and group commands from plain values. Each issue's
 * group key comes from group_key_for_source on its source, and key comparisons ignore ASCII case.
 * count_issue_groups pairs a map of counts with a vector that keeps first-appearance order.
 * IssueListText reuses one buffer per issue and feeds it to the shared chunks.
 */
#include "cli/commands/issue_format.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "records/issue_source.h"
#include "records/severity.h"
#include "settings/paths.h"

namespace mervane_lib::cli {

bool issue_in_group(const Issue& issue, const std::string& key) {
  return equals_ignore_ascii_case(group_key_for_source(issue.source), key);
}

bool IssueListFilter::keeps(const Issue& issue) const {
  // An unset criterion keeps every issue. When both are set, an issue must meet both.
  return (!group || issue_in_group(issue, *group)) && (!severity || issue.severity == *severity);
}

bool is_favorite_group(const std::vector<std::string>& favorites, const std::string& key, bool trim) {
  const std::string_view wanted = trim ? trim_whitespace(key) : std::string_view(key);
  return std::any_of(favorites.begin(), favorites.end(),
                     [&](const std::string& f) { return equals_ignore_ascii_case(f, wanted); });
}

std::vector<nlohmann::json> group_rows_json(const std::vector<std::string>& keys,
                                            const std::map<std::string, std::uint64_t>& counts,
                                            const std::vector<std::string>& favorites) {
  std::vector<nlohmann::json> rows;
  rows.reserve(keys.size());
  for (const auto& key : keys) {
    const auto found = counts.find(key);
    // Favourites are compared without trimming here. A key with no entry in counts reports 0 open
    // issues.
    rows.push_back({{"favorite", is_favorite_group(favorites, key, false)},
                    {"key", key},
                    {"open_issues", found == counts.end() ? std::uint64_t{0} : found->second}});
  }
  return rows;
}

GroupCounts count_issue_groups(const std::vector<Issue>& issues) {
  GroupCounts groups;
  for (const auto& issue : issues) {
    std::string key = group_key_for_source(issue.source);
    // Counts use exact map keys, so keys differing only in letter case are counted apart. For
    // sources in groups A, B, A, order is [A, B] with A=2 and B=1.
    auto [it, inserted] = groups.counts.try_emplace(key, 0);
    if (inserted) groups.order.push_back(std::move(key));
    ++it->second;
  }
  return groups;
}

void IssueListText::add(const Issue& issue) {
  // Clearing keeps the buffer's capacity for the next issue. Each issue gives two lines:
  // "[severity] title (3x)  id", then "    group: key".
  lines_.clear();
  lines_ += '[';
  lines_ += severity_name(issue.severity);
  lines_ += "] ";
  lines_ += issue.title;
  lines_ += " (";
  lines_ += std::to_string(issue.occurrence_count);
  lines_ += "x)  ";
  lines_ += issue.id;
  lines_ += "\n    group: ";
  lines_ += group_key_for_source(issue.source);
  lines_ += '\n';
  chunks_.feed(lines_);
  ++count_;
}

void IssueListText::finish() {
  // An empty list prints one message. Otherwise a blank line and the total follow the rows.
  if (count_ == 0) chunks_.feed("No matching issues.\n");
  else chunks_.feed("\n" + std::to_string(count_) + " issue(s).\n");
  chunks_.finish();
}

std::vector<std::string> group_list_lines(const GroupCounts& groups, const std::vector<std::string>& favorites) {
  if (groups.order.empty()) return {"No open issue groups."};
  std::vector<std::string> lines;
  for (const auto& key : groups.order) {
    const char* marker = is_favorite_group(favorites, key, false) ? "* " : "  ";
    // Every key in order was inserted into counts, so at() finds it.
    lines.push_back(marker + key + "  (" + std::to_string(groups.counts.at(key)) + " open)");
  }
  return lines;
}

std::string issue_detail_text(const Issue& issue) {
  std::string out;
  auto line = [&out](std::string_view a, std::string_view b = {}) {
    out += a;
    out += b;
    out += '\n';
  };
  // Called with one argument, line prints just that text on its own line.
  line(issue.title + " [" + std::string(severity_name(issue.severity)) + "]");
  line("Category: ", category_name(issue.category));
  line("Summary:  ", issue.summary);
  line("Seen:     ", std::to_string(issue.occurrence_count) + "x");
  line("First:    ", issue.first_seen);
  line("Last:     ", issue.last_seen);
  line("Source:   ", issue.source);
  // The recommendations and evidence sections appear only when present.
  if (!issue.recommendations.empty()) {
    line("What to try:");
    for (const auto& step : issue.recommendations) line("  - ", step);
  }
  if (issue.evidence) {
    line("Evidence:");
    line(*issue.evidence);
  }
  return out;
}

Error issue_not_found_error(const std::string& id) { return Error("Issue '" + id + "' not found"); }

}  // namespace mervane_lib::cli
