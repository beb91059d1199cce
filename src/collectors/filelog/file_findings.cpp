#include "collectors/filelog/file_findings.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.h"
#include "collectors/filelog/line_rules.h"
#include "collectors/filelog/trigger_scan.h"
#include "logfiles/log_time.h"
#include "playbooks/lookup.h"
#include "records/issue_source.h"
#include "records/severity.h"

namespace mervane_lib::collectors::filelog {

namespace {

// A buffer grown for one very long line is let go once the line is dealt with, rather than
// kept at that size for the rest of the file.
constexpr std::size_t kKeptBufferBytes = 1 << 20;

void release_if_large(std::string& buffer) {
  if (buffer.capacity() > kKeptBufferBytes) std::string().swap(buffer);
  else buffer.clear();
}

Finding line_finding(const FileContext& file, std::string_view line, std::uint64_t offset,
                            const std::string& fingerprint, const playbooks::Playbook* playbook) {
  Finding f;
  f.fingerprint = fingerprint;
  if (playbook) {
    f.title = fmt::format("{} \xC2\xB7 {}", file.group_label, playbook->title);
    f.summary = fmt::format("{} \xE2\x80\x94 from {}/{}", playbook->summary, file.display_folder, file.file_name);
    f.severity = parse_severity(playbook->severity);
    f.steps = playbook->steps;
  } else {
    f.title = fmt::format("Possible issue in {} \xC2\xB7 {}", file.group_label, file.file_name);
    f.summary = fmt::format("A concerning log line appeared in {}/{}. Needs a quick review.", file.display_folder,
                            file.file_name);
    f.severity = Severity::info;
    f.steps = {"Open Technical details to see the log excerpt.",
               "If this looks routine for the app, Mark seen or Ignore the section.",
               "Use Ask Gemini if you want a second opinion."};
  }
  // Text that is not UTF-8 is read on with U+FFFD in place of each bad sequence: offsets still
  // count the file's own bytes.
  std::string repaired;
  if (!is_valid_utf8(line)) line = repaired = utf8_lossy(line);
  f.observed_at = logfiles::parse_log_time(line);
  const std::string head = fmt::format("Path: {}\nLocation: {}\nLogTime: {}\n\n", file.path_text, file.group_label,
                                       f.observed_at ? *f.observed_at : std::string("none"));
  // Built in room of its exact size: the line may be many megabytes.
  f.evidence.reserve(head.size() + line.size());
  f.evidence.append(head).append(line);
  f.source = file_log_source(file.path_text);
  f.category = Category::updates;
  f.ingest_offset = offset;
  f.triage_candidate = playbook == nullptr;
  return f;
}

}  // namespace

AppendedTextScan::AppendedTextScan(FileContext file, std::uint64_t start_offset)
    : file_(std::move(file)), end_offset_(start_offset) {}

void AppendedTextScan::feed(std::string_view piece) {
  const std::uint64_t piece_offset = end_offset_;
  end_offset_ += piece.size();
  if (full()) return;
  const std::size_t last_feed = piece.rfind('\n');
  if (last_feed == std::string_view::npos) {
    partial_.append(piece);
    return;
  }
  std::size_t from = 0;
  if (!partial_.empty()) {  // a line begun in an earlier piece ends in this one
    const std::uint64_t partial_offset = piece_offset - partial_.size();
    const std::size_t first_feed = piece.find('\n');
    partial_.append(piece.substr(0, first_feed));
    take_whole_lines(partial_, partial_offset);
    release_if_large(partial_);
    from = first_feed + 1;
  }
  if (from <= last_feed) take_whole_lines(piece.substr(from, last_feed + 1 - from), piece_offset + from);
  partial_.assign(piece.substr(last_feed + 1));
}

void AppendedTextScan::take_whole_lines(std::string_view text, std::uint64_t offset) {
  // Only the few lines that hold a trigger can be concerning; a line that does not is passed
  // over without being looked at.
  find_candidate_lines(text, starts_);
  for (std::size_t start : starts_) {
    if (full()) return;
    const std::size_t end = text.find('\n', start);  // none after a last line without one
    take_line(text.substr(start, end - start), offset + start);
  }
}

void AppendedTextScan::take_line(std::string_view line, std::uint64_t offset) {
  if (full()) return;
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return;
  // A line that differs from the latest line of a shape only in digits keeps the outcome of
  // every test, or at least the shape, that the other line had.
  DigitLikeness likeness = DigitLikeness::unlike;
  std::size_t index = 0;
  for (std::size_t k = 0; k < seen_.size() && likeness != DigitLikeness::same_rules; ++k) {
    if (const DigitLikeness l = digit_likeness(seen_[k].line, line); l > likeness) {
      likeness = l;
      index = k;
    }
  }
  if (likeness != DigitLikeness::same_rules) {
    // A suppressed line is never concerning, so testing suppression only for concerning
    // lines gives the outcome of testing it first.
    if (!is_concerning_line(line) || is_suppressed_line(line)) return;
    if (likeness == DigitLikeness::unlike) index = shape_index(line);
  }
  Seen& s = seen_[index];
  ++s.count;
  s.line.assign(line);  // the latest line wins, with its own offset
  s.offset = offset;
}

std::size_t AppendedTextScan::shape_index(std::string_view line) {
  std::string shape = line_shape(line);
  auto known = std::find_if(shapes_.begin(), shapes_.end(), [&](const auto& s) { return s.first == shape; });
  if (known != shapes_.end()) return known->second;
  const std::string hash = short_sha256_hex(shape);
  std::string fingerprint =
      file_.cbs ? fmt::format("log:cbs:{}", hash) : fmt::format("log:file:{}:{}", file_.file_name, hash);
  auto it = std::find_if(seen_.begin(), seen_.end(), [&](const Seen& s) { return s.fingerprint == fingerprint; });
  const auto index = static_cast<std::size_t>(it - seen_.begin());
  if (it == seen_.end()) seen_.push_back({std::move(fingerprint), 0, {}, 0});
  // Only short shapes are remembered: a long one costs its hash again when it comes again, but
  // is not held as a second copy of its line.
  if (shape.size() <= kRememberedShapeBytes) shapes_.emplace_back(std::move(shape), index);
  return index;
}

std::vector<Finding> AppendedTextScan::finish(playbooks::PlaybookSource playbooks) {
  if (!partial_.empty()) take_whole_lines(partial_, end_offset_ - partial_.size());
  release_if_large(partial_);
  std::vector<Finding> kept;
  for (Seen& s : seen_) {
    const playbooks::Playbook* playbook = playbooks::find_playbook_for_fingerprint(playbooks.get(), s.fingerprint);
    if (s.count < 2 && playbook == nullptr) continue;
    kept.push_back(line_finding(file_, s.line, s.offset, s.fingerprint, playbook));
    std::string().swap(s.line);  // the finding's evidence holds it now
    if (kept.size() == kMaxFindingsPerFile) break;
  }
  return kept;
}

std::vector<Finding> findings_from_appended_text(const FileContext& file, std::string_view text,
                                                        std::uint64_t start_offset,
                                                        playbooks::PlaybookSource playbooks) {
  AppendedTextScan scan(file, start_offset);
  scan.feed(text);
  return scan.finish(playbooks);
}

}  // namespace mervane_lib::collectors::filelog
