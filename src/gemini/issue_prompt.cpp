/*
 * Builds the prompt that asks Gemini about one issue. The system text is a fixed instruction with
 * four required headings. The user text lists the issue's fields, recommendations and evidence.
 * For a file-log source whose path is under no excluded path, read_log_tail adds the file's last
 * bytes inside a fenced block. read_log_tail reads at most kTailBytes from the end, returns empty
 * on any failure or a NUL near the start, and repairs the text to UTF-8.
 */
#include <algorithm>

#include "base/utf8.h"
#include "gemini/prompt.h"
#include "platform/file_ops.h"
#include "platform/file_probe.h"
#include "records/issue_source.h"
#include "records/severity.h"
#include "settings/paths.h"

namespace mervane_lib::gemini {

namespace {

// This is both the number of bytes read and the cap on the returned text.
constexpr std::size_t kTailBytes = 8192;
constexpr std::size_t kBinaryProbe = 256;

constexpr const char* kIssueSystem =
    "You are Mervane's log-issue assistant for a non-expert laptop user.\n"
    "Decide whether this log issue is worth investigating and how to fix it.\n"
    "Use plain language and GitHub-flavored Markdown.\n"
    "Put a blank line before every ## heading.\n"
    "Keep paragraphs short and scannable.\n"
    "\n"
    "Structure your reply exactly like this:\n"
    "\n"
    "## Worth looking into?\n"
    "**Yes / Maybe / No** \xE2\x80\x94 one sentence why.\n"
    "\n"
    "## Likely cause\n"
    "One short paragraph.\n"
    "\n"
    "## Fix steps\n"
    "1. Concrete step\n"
    "2. Another step\n"
    "\n"
    "## When to escalate\n"
    "When to involve IT / support.\n"
    "\n"
    "Stay grounded in the provided evidence. Prefer practical steps over theory.\n"
    "Do not wrap the whole answer in a code fence.";

// Lines are joined by '\n' with none at the end, so an empty list gives "".
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

void strip_nul_bytes(std::string& bytes) { bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end()); }

// {"Restart", "Update"} gives {"- Restart", "- Update"}.
std::vector<std::string> format_recommendation_lines(const std::vector<std::string>& steps) {
  std::vector<std::string> lines;
  lines.reserve(steps.size());
  for (const auto& s : steps) lines.push_back("- " + s);
  return lines;
}

std::string read_log_tail(const std::string& path) {
  auto file = platform::ReadOnlyFile::open(expand_user_path(path));
  if (!file) return {};
  auto size = file->size();
  // An unknown or zero size gives an empty tail.
  if (!size || *size == 0) return {};
  // A NUL in the first kBinaryProbe bytes marks the file as binary. If the probe itself fails,
  // reading goes on.
  if (auto binary = platform::next_bytes_hold_nul(*file, kBinaryProbe); binary.ok() && *binary) return {};
  // A 20,000-byte file starts at 11,808; a 5,000-byte file starts at 0.
  const std::uint64_t start = *size > kTailBytes ? *size - kTailBytes : 0;
  // The seek sets the position whatever the probe read.
  if (!file->seek(start).ok()) return {};
  std::string bytes;
  char buffer[kTailBytes];
  // Reads may return fewer bytes than asked for, so the loop runs until 8192 bytes or end of file.
  // Any read error discards the whole tail.
  while (bytes.size() < kTailBytes) {
    auto n = file->read(buffer, std::min(sizeof buffer, kTailBytes - bytes.size()));
    if (!n) return {};
    if (*n == 0) break;
    bytes.append(buffer, *n);
  }
  strip_nul_bytes(bytes);
  // Repair can grow the text, since each invalid byte becomes three bytes. This is why it is cut
  // again below.
  std::string text = utf8_lossy(bytes);
  // Only a cut tail drops its first, partial line. If the tail has no line feed, it is kept whole.
  if (*size > kTailBytes) {
    const size_t feed = text.find('\n');
    if (feed != std::string::npos) text.erase(0, feed + 1);
  }
  // Ten invalid bytes in 8192 would give 8212 bytes; this cuts them back to at most 8192 bytes on
  // a character boundary.
  text.resize(utf8_floor_boundary(text, kTailBytes));
  return text;
}

GeminiPrompt build_issue_prompt(const Issue& issue, const AppSettings& settings) {
  std::string user;
  auto line = [&](std::string_view text) {
    user += text;
    user += '\n';
  };
  line("## Issue");
  line("Title: " + issue.title);
  line("Severity: " + std::string(severity_name(issue.severity)));
  line("Category: " + std::string(category_name(issue.category)));
  line("Seen: " + std::to_string(issue.occurrence_count) + "\xC3\x97");
  line("First: " + issue.first_seen);
  line("Last: " + issue.last_seen);
  line("Source: " + issue.source);
  line("");
  line("Summary:");
  line(issue.summary);
  line("");
  line("Recommendations:");
  line(join_lines(format_recommendation_lines(issue.recommendations)));
  line("");
  line("Evidence:");
  line(issue.evidence ? *issue.evidence : std::string("(none)"));

  // The tail is added only for file-log sources, and any excluded path that contains the file
  // suppresses it.
  if (const auto source_path = file_log_source_path(issue.source)) {
    const std::string path(*source_path);
    const bool excluded = std::any_of(settings.excluded_log_paths.begin(), settings.excluded_log_paths.end(),
                                      [&](const std::string& e) { return path_is_under(path, e); });
    if (!excluded) {
      line("");
      line("## Recent log tail");
      line("Path: " + path);
      line("```");
      // An unreadable or binary file still leaves the heading and an empty fenced block.
      line(read_log_tail(path));
      line("```");
    }
  }
  return GeminiPrompt{kIssueSystem, std::move(user)};
}

}  // namespace mervane_lib::gemini
