#include "collectors/filelog/file_findings.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/utf8.h"
#include "collectors/filelog/line_rules.h"
#include "collectors/filelog/log_time.h"
#include "collectors/filelog/trigger_scan.h"
#include "playbooks/lookup.h"
#include "records/severity.h"

namespace mervane_lib::collectors::filelog {

namespace {

struct Seen {
  std::string fingerprint;
  std::size_t count = 0;
  rules::Finding finding;
};

rules::Finding line_finding(const FileContext& file, std::string_view line, std::uint64_t offset,
                            const std::string& fingerprint, const playbooks::Playbook* playbook) {
  rules::Finding f;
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
  const std::string text = is_valid_utf8(line) ? std::string(line) : utf8_lossy(line);
  line = text;
  f.observed_at = parse_log_time(line);
  const std::string log_time = f.observed_at ? "LogTime: " + *f.observed_at : std::string("LogTime: none");
  f.evidence = fmt::format("Path: {}\nLocation: {}\n{}\n\n{}", file.path_text, file.group_label, log_time, line);
  f.source = "filelog:" + file.path_text;
  f.category = Category::updates;
  f.ingest_offset = offset;
  f.triage_candidate = playbook == nullptr;
  return f;
}

}  // namespace

std::vector<rules::Finding> findings_from_appended_text(const FileContext& file, std::string_view text,
                                                        std::uint64_t start_offset,
                                                        const std::vector<playbooks::Playbook>& playbooks) {
  std::vector<Seen> seen;  // in the order the shapes were first met
  std::vector<std::size_t> starts;
  find_candidate_lines(text, starts);
  std::string lower;  // reused for every candidate line
  for (size_t start : starts) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    ascii_lower_into(line, lower);
    // A suppressed line is never concerning, so testing suppression only for concerning
    // candidates gives the outcome of testing it first.
    if (!is_concerning_line(lower) || is_suppressed_line(lower)) continue;

    const std::uint64_t line_offset = start_offset + start;
    const std::string shape = line_shape(line);
    const std::string hash = short_sha256_hex(shape);
    const std::string fingerprint =
        file.cbs ? fmt::format("log:cbs:{}", hash) : fmt::format("log:file:{}:{}", file.file_name, hash);
    const playbooks::Playbook* playbook = playbooks::find_playbook_for_fingerprint(playbooks, fingerprint);
    rules::Finding finding = line_finding(file, line, line_offset, fingerprint, playbook);

    auto it = std::find_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.fingerprint == fingerprint; });
    if (it == seen.end()) {
      seen.push_back({fingerprint, 1, std::move(finding)});
    } else {
      ++it->count;
      it->finding = std::move(finding);  // the latest line wins
    }
    if (seen.size() >= kMaxFingerprintsPerFile) break;
  }

  std::vector<rules::Finding> kept;
  for (auto& s : seen) {
    if (s.count < 2 && s.finding.triage_candidate) continue;
    kept.push_back(std::move(s.finding));
    if (kept.size() == kMaxFindingsPerFile) break;
  }
  return kept;
}

}  // namespace mervane_lib::collectors::filelog
