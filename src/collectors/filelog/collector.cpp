#include "collectors/filelog/collector.h"

#include <algorithm>

#include "collectors/filelog/file_findings.h"
#include "collectors/filelog/line_rules.h"
#include "collectors/filelog/log_walker.h"
#include "logfiles/log_labels.h"
#include "logging/log.h"
#include "platform/file_ops.h"
#include "platform/file_probe.h"
#include "records/issue_source.h"
#include "settings/paths.h"

namespace mervane_lib::collectors::filelog {

namespace {

constexpr std::string_view kTarget = "mervane_lib::collectors::filelog";


// The batch of what was appended to the file since its cursor; nothing when the file is
// skipped or unchanged. `buffer` is the read buffer, reused between files.
std::optional<FileLogBatch> read_appended(const FileCursorReader& read_cursor, const std::string& path,
                                          const std::vector<std::string>& excluded,
                                          playbooks::PlaybookSource playbooks, std::string& buffer) {
  if (std::any_of(excluded.begin(), excluded.end(), [&](const std::string& e) { return path_is_under(path, e); }))
    return std::nullopt;
  auto file = platform::ReadOnlyFile::open(path);
  if (!file) return log_file_skipped(path, file.error()), std::nullopt;
  auto size = file->size();
  if (!size) return log_file_skipped(path, size.error()), std::nullopt;
  if (*size > kMaxLogFileBytes) return std::nullopt;

  auto binary = platform::next_bytes_hold_nul(*file, kBinaryProbeBytes);
  if (!binary) return log_file_skipped(path, binary.error()), std::nullopt;
  if (*binary) return std::nullopt;

  auto cursor = read_cursor(path);
  if (!cursor) return log_file_skipped(path, cursor.error()), std::nullopt;
  const auto current = static_cast<std::int64_t>(*size);
  FileLogBatch batch{path, {}, std::nullopt, false};
  // Met for the first time: only measured.
  if (!*cursor) return batch.cursor = current, batch;
  const std::int64_t offset = (*cursor)->offset;
  if (offset > current) {
    // Rewritten or truncated: the old offsets are cleared together with the cursor's move, so
    // that a failure of either leaves both as they were and the next pass sees it again.
    batch.reset_ingest_offsets = true;
    batch.cursor = current;
    return batch;
  }

  if (Status s = file->seek(static_cast<std::uint64_t>(offset)); !s)
    return log_file_skipped(path, s.error()), std::nullopt;
  const logfiles::LogLocationLabels labels = logfiles::log_location_labels(path);
  // The lines are looked at as the text is read, so it is never held whole.
  AppendedTextScan scan({path, labels.group_label, labels.display_folder, logfiles::log_file_name(path), is_cbs_log_path(path)},
                        static_cast<std::uint64_t>(offset));
  buffer.resize(kReadBufferBytes);
  std::uint64_t read = 0;
  for (;;) {
    auto n = file->read(buffer.data(), buffer.size());
    if (!n) return log_file_skipped(path, n.error()), std::nullopt;
    if (*n == 0) break;
    scan.feed(std::string_view(buffer.data(), *n));
    read += *n;
  }
  const std::int64_t read_to = offset + static_cast<std::int64_t>(read);
  // A file that did not grow leaves its stored cursor as it is: rewriting the same row would
  // cost a disk sync per watched file on every pass.
  if (read_to == offset && !(*cursor)->has_fingerprint) return std::nullopt;
  batch.cursor = read_to;
  batch.findings = scan.finish(playbooks);
  return batch;
}

}  // namespace

void log_file_skipped(const std::string& path, const Error& error) {
  logging::log_format(logging::Level::Debug, kTarget, "file log skip {}: {}", path, error.outermost());
}

std::vector<FileLogBatch> collect_file_log_findings(const FileCursorReader& read_cursor,
                                                    const std::vector<std::string>& watched,
                                                    const std::vector<std::string>& excluded,
                                                    playbooks::PlaybookSource playbooks) {
  std::vector<FileLogBatch> out;
  std::size_t findings = 0;
  std::string buffer;
  for (const std::string& path : list_watched_log_files(watched, excluded)) {
    if (findings > kStartFileWhileAtMost) break;
    auto batch = read_appended(read_cursor, path, excluded, playbooks, buffer);
    if (!batch) continue;
    findings += batch->findings.size();
    out.push_back(std::move(*batch));
  }
  return out;
}

}  // namespace mervane_lib::collectors::filelog
