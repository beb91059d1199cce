/*
 * Builds the prompt for a Gemini health evaluation. It pairs a fixed system instruction with a
 * Markdown user message. The message lists current metrics, the watched log locations, the open
 * issues grouped under the location that contains their source, and tails of the log files those
 * issues came from. Watched locations are de-duplicated and filtered against exclusions. Issues
 * are capped at 40 and log tails at a byte budget, so the message stays bounded. Within each
 * group, issues keep the order they are given.
 */
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "gemini/prompt.h"
#include "logfiles/log_labels.h"
#include "records/issue_source.h"
#include "records/severity.h"
#include "settings/paths.h"

namespace mervane_lib::gemini {

namespace {

// Only the first 40 open issues are listed and searched for log paths; the rest are reported as
// omitted.
constexpr std::size_t kMaxIssues = 40;
// The budget is checked before each file, so the last tail added can carry the total past it.
constexpr std::size_t kTailBudget = 98'304;
constexpr std::size_t kEvidenceChars = 900;

constexpr const char* kEvalSystem =
    "You are Mervane's device-health assistant for a non-expert laptop user.\n"
    "You receive live metrics and Mervane's OPEN ISSUES list (what the user already sees in the app).\n"
    "\n"
    "CRITICAL RULES:\n"
    "- Only discuss problems that appear in the Open issues section.\n"
    "- Do NOT invent risks from watched-location names alone.\n"
    "- If Open issues is empty, Overall health should be Good (unless live metrics are clearly bad), Top risks "
    "should say none, and By log location should say each watched place looks calm in Mervane.\n"
    "- Never claim a log file has a problem unless that file/path appears in an open issue.\n"
    "\n"
    "Use plain language and GitHub-flavored Markdown.\n"
    "Put a blank line before every ## heading.\n"
    "Never pack multiple risks into one paragraph.\n"
    "\n"
    "Structure your reply exactly like this:\n"
    "\n"
    "## Overall health\n"
    "**Good / Fair / Poor** \xE2\x80\x94 one sentence why (align with metrics + open issue counts).\n"
    "\n"
    "## By log location\n"
    "### <Location name>\n"
    "**What I see:** Summarize open issues for this location, or say it looks calm if none.\n"
    "**Recommendation:** one concrete next step (or \"Nothing urgent\").\n"
    "\n"
    "Include a ### subsection for each watched location listed in the data.\n"
    "\n"
    "## Top risks\n"
    "- Only items that map to open issues. If none: `- **None:** Mervane has no open issues right now.`\n"
    "\n"
    "## Safe to ignore\n"
    "- Items marked as Gemini non-issue / Info noise, or nothing urgent\n"
    "\n"
    "## Next steps\n"
    "1. Concrete short step (or \"Keep monitoring \xE2\x80\x94 nothing open\")\n"
    "2. Another step if useful\n"
    "\n"
    "Rules:\n"
    "- Each risk or ignore item MUST be its own markdown bullet starting with `- `.\n"
    "- Do not invent file paths or errors that are not in Open issues.\n"
    "- Do not wrap the whole answer in a code fence.";

// Maps an issue's triage status to a suffix on its severity tag. Any other status, including an
// empty one, adds nothing.
const char* triage_label(const std::string& status) {
  if (status == "keep") return " \xC2\xB7 Gemini: confirmed";
  if (status == "uncertain") return " \xC2\xB7 Gemini: uncertain";
  if (status == "dismiss") return " \xC2\xB7 Gemini: non-issue (user may still review)";
  return "";
}

// Used only to spot duplicate locations. Case and slash direction are ignored, so "C:\Logs" and
// "c:/logs" count as one.
std::string location_key(std::string_view path) {
  std::string key = ascii_lower(path);
  std::replace(key.begin(), key.end(), '\\', '/');
  return key;
}

bool excluded_by(const std::string& path, const AppSettings& settings) {
  return std::any_of(settings.excluded_log_paths.begin(), settings.excluded_log_paths.end(),
                     [&](const std::string& e) { return path_is_under(path, e); });
}

std::string wifi_text(const MetricsSample& m) {
  if (!m.wifi_available) return "unavailable";
  if (!m.wifi_connected) return "off";
  if (m.wifi_signal_percent) return fmt::format("{:.0f}%", *m.wifi_signal_percent);
  return "on";
}

}  // namespace

// Counts characters by skipping the continuation bytes that follow each lead byte, then cuts at
// that byte position. With n = 2, "aéb" keeps "aé", which is three bytes; n = 0 gives an empty
// string.
std::string truncate_chars(std::string_view text, std::size_t n) {
  size_t at = 0;
  for (size_t count = 0; at < text.size() && count < n; ++count) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return std::string(text.substr(0, at));
}

// Keeps the first spelling of each location in settings order. Blank and excluded entries are
// dropped after user-path expansion, so the checks see the expanded form.
std::vector<std::string> watched_locations(const AppSettings& settings) {
  std::vector<std::string> out;
  std::vector<std::string> keys;
  for (const auto& entry : settings.file_log_paths) {
    std::string expanded = expand_user_path(entry);
    if (trim_whitespace(expanded).empty() || excluded_by(expanded, settings)) continue;
    std::string key = location_key(expanded);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(std::move(key));
    out.push_back(std::move(expanded));
  }
  return out;
}

// Builds one numbered issue block. The trailing blank line separates it from the next block.
std::string format_eval_issue(std::size_t position, const Issue& issue) {
  std::string out = fmt::format("{}. **{}** [{}{}]\n", position, issue.title, severity_name(issue.severity),
                                triage_label(issue.triage_status));
  out += issue.summary + "\n";
  out += "Source: " + issue.source + "\n";
  out += fmt::format("Seen {}\xC3\x97 \xC2\xB7 last {}\n", issue.occurrence_count, issue.last_seen);
  out += "Evidence excerpt:\n";
  // Repaired first: a run of stray continuation bytes would otherwise pass as one character.
  out += truncate_chars(utf8_lossy(issue.evidence.value_or("")), kEvidenceChars) + "\n";
  out += "\n";
  return out;
}

GeminiPrompt build_eval_prompt(const HealthSummary& health, const std::vector<Issue>& open_issues,
                               const AppSettings& settings) {
  const MetricsSample& m = health.metrics;
  std::string u;
  auto line = [&](std::string_view text) {
    u += text;
    u += '\n';
  };

  line("## Current metrics");
  line(fmt::format("Score: {}", health.score));
  line("Status: " + health.status_line);
  line(fmt::format("CPU: {:.0f}%", m.cpu_percent));
  line(fmt::format("Memory: {:.0f}%", m.memory_percent));
  // Disk used is derived from the free percentage: 12.4% free gives 87.6, shown as 88%.
  const double used = std::clamp(100.0 - static_cast<double>(m.disk_free_percent), 0.0, 100.0);
  line(fmt::format("Disk used: {:.0f}% ({:.1f} GB free of {:.1f} GB)", used, m.disk_free_gb, m.disk_total_gb));
  line("Wi-Fi: " + wifi_text(m));
  line("Top CPU: " + m.top_cpu_process.value_or("n/a"));
  line("Top memory: " + m.top_memory_process.value_or("n/a"));
  line(fmt::format("Open issues: {} critical, {} warning, {} info", health.open_critical, health.open_warning,
                   health.open_info));
  line("Last scan: " + health.last_scan);
  if (!m.latency.empty()) {
    line("Latency:");
    for (const auto& r : m.latency) {
      if (r.ok) line(fmt::format("- {}: {} ms", r.label, r.rtt_ms ? std::to_string(*r.rtt_ms) : std::string("?")));
      else line(fmt::format("- {}: failed ({})", r.label, r.error.value_or("error")));
    }
  }

  const std::vector<std::string> locations = watched_locations(settings);
  line("");
  line("## Watched log locations");
  line("");
  if (locations.empty()) line("No file-log locations configured.");
  for (const auto& loc : locations)
    line(fmt::format("- **{}** \xE2\x80\x94 `{}`", logfiles::location_display_label(loc), loc));

  // The same first `shown` issues feed both the grouped list and the excerpt paths, so omitted
  // issues contribute no tails.
  const size_t shown = std::min(open_issues.size(), kMaxIssues);
  line("");
  line("## Open issues (grouped by location)");
  line("");
  if (open_issues.empty()) {
    line("None open.");
  } else {
    // One bucket per watched location, index-aligned with `locations`; issues that match none go
    // to the Other group.
    std::vector<std::vector<const Issue*>> groups(locations.size());
    std::vector<const Issue*> other;
    for (size_t i = 0; i < shown; ++i) {
      const Issue& issue = open_issues[i];
      std::optional<size_t> best;
      // Issues whose source yields no file-log path land in the Other group.
      if (const auto source_path = file_log_source_path(issue.source)) {
        const std::string path(*source_path);
        // The longest containing location wins. With "C:\Logs" and "C:\Logs\App" both watched, a
        // file under App goes to App's group.
        for (size_t l = 0; l < locations.size(); ++l)
          if (path_is_under(path, locations[l]) && (!best || locations[l].size() > locations[*best].size())) best = l;
      }
      if (best) groups[*best].push_back(&issue);
      else other.push_back(&issue);
    }
    for (size_t l = 0; l < locations.size(); ++l) {
      line("### " + logfiles::location_display_label(locations[l]));
      line("Path: `" + locations[l] + "`");
      // Every watched location gets a heading even when it has no issues, as the system
      // instruction asks for one subsection per location.
      if (groups[l].empty()) {
        line("No open issues from this location.");
        line("");
      }
      // Numbering restarts at 1 within each group.
      for (size_t k = 0; k < groups[l].size(); ++k) u += format_eval_issue(k + 1, *groups[l][k]);
    }
    if (!other.empty()) {
      line("### Other / system");
      for (size_t k = 0; k < other.size(); ++k) u += format_eval_issue(k + 1, *other[k]);
    }
    if (open_issues.size() > kMaxIssues)
      line(fmt::format("\xE2\x80\xA6" "and {} more open issues omitted for size.", open_issues.size() - kMaxIssues));
  }

  line("");
  line("## Supporting log excerpts (open issues only)");
  line("");
  std::set<std::string> paths;  // ascending byte order
  // Paths are expanded and filtered by the exclusions here, and the set keeps one entry per path,
  // so several issues from one file yield one excerpt.
  for (size_t i = 0; i < shown; ++i) {
    const Issue& issue = open_issues[i];
    const auto source_path = file_log_source_path(issue.source);
    if (!source_path) continue;
    std::string path = expand_user_path(*source_path);
    if (!excluded_by(path, settings)) paths.insert(std::move(path));
  }
  if (paths.empty()) {
    line("No open file-log issues \xE2\x80\x94 no supporting excerpts.");
  } else {
    size_t total = 0;
    bool added = false;
    for (const auto& path : paths) {
      // With a budget of 98,304 bytes, a file whose tail crosses the limit is still included
      // whole. Only the files after it are dropped.
      if (total >= kTailBudget) {
        line("\xE2\x80\xA6" "additional excerpts omitted (size budget).");
        break;
      }
      const std::string tail = read_log_tail(path);
      // Blank tails get no heading and do not count toward the budget.
      if (trim_whitespace(tail).empty()) continue;
      line("### `" + path + "`");
      line("```");
      line(tail);
      line("```");
      line("");
      total += tail.size();
      added = true;
    }
    // Separates the case where file-log issues gave no readable tail from the case where there
    // were no file-log issues at all.
    if (!added) line("Open issues exist but no readable log tails were available.");
  }
  return GeminiPrompt{kEvalSystem, std::move(u)};
}

}  // namespace mervane_lib::gemini
