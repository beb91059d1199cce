#include "collectors/filelog/collector.h"

#include <algorithm>

#include "collectors/filelog/file_findings.h"
#include "collectors/filelog/line_rules.h"
#include "collectors/filelog/log_walker.h"
#include "logfiles/log_labels.h"
#include "logging/log.h"
#include "platform/file_ops.h"
#include "platform/file_probe.h"
#include "platform/files.h"
#include "records/issue_source.h"

namespace mervane_lib::collectors::filelog {

namespace {

constexpr std::string_view kTarget = "mervane_lib::collectors::filelog";


// Where a file's texts say it was read up to: the furthest of their stored cursors.
struct FileCursor {
  std::optional<std::int64_t> offset;  // none when no text has a cursor: the file is met for the first time
  bool beyond_size = false;            // a stored cursor lies past the file's end: it was rewritten
  // The cursors are written even when the file did not grow: the texts disagree, one has none,
  // or one holds a fingerprint (which the write clears).
  bool rewrite = false;
};

Result<FileCursor> read_file_cursor(const FileCursorReader& read_cursor, const std::vector<std::string>& names,
                                    std::int64_t size) {
  FileCursor out;
  bool one_missing = false;
  for (const std::string& name : names) {
    auto stored = read_cursor(name);
    if (!stored) return std::move(stored).error();
    if (!*stored) {
      one_missing = true;
      continue;
    }
    const StoredCursor& c = **stored;
    if (c.offset > size) out.beyond_size = true;
    if (c.has_fingerprint || (out.offset && *out.offset != c.offset)) out.rewrite = true;
    if (!out.offset || c.offset > *out.offset) out.offset = c.offset;
  }
  if (one_missing && out.offset) out.rewrite = true;
  return out;
}

// The listed texts (the listing has already left the excluded ones out) grouped by the file they
// name, in the order of each file's first text. A text whose file cannot be told stands alone:
// its reader says why.
std::vector<std::vector<std::string>> names_by_file(const std::vector<std::string>& listed) {
  std::vector<std::vector<std::string>> files;
  std::vector<std::pair<platform::FileIdentity, std::size_t>> seen;
  for (const std::string& path : listed) {
    const auto identity = platform::file_identity(path);
    if (identity) {
      const auto same = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == *identity; });
      if (same != seen.end()) {
        files[same->second].push_back(path);
        continue;
      }
      seen.emplace_back(*identity, files.size());
    }
    files.push_back({path});
  }
  return files;
}

// The batch of what was appended to the file since its cursor; nothing when the file is
// skipped or unchanged. `buffer` is the read buffer, reused between files.
std::optional<FileLogBatch> read_appended(const FileCursorReader& read_cursor, const std::vector<std::string>& names,
                                          playbooks::PlaybookSource playbooks, std::string& buffer) {
  const std::string& path = names.front();
  auto file = platform::ReadOnlyFile::open(path);
  if (!file) return log_file_skipped(path, file.error()), std::nullopt;
  auto size = file->size();
  if (!size) return log_file_skipped(path, size.error()), std::nullopt;
  if (*size > kMaxLogFileBytes) return std::nullopt;

  auto binary = platform::next_bytes_hold_nul(*file, kBinaryProbeBytes);
  if (!binary) return log_file_skipped(path, binary.error()), std::nullopt;
  if (*binary) return std::nullopt;

  const auto current = static_cast<std::int64_t>(*size);
  auto cursor = read_file_cursor(read_cursor, names, current);
  if (!cursor) return log_file_skipped(path, cursor.error()), std::nullopt;
  FileLogBatch batch{path, {names.begin() + 1, names.end()}, {}, std::nullopt, false};
  // Met for the first time: only measured.
  if (!cursor->offset) return batch.cursor = current, batch;
  const std::int64_t offset = *cursor->offset;
  if (cursor->beyond_size) {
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
  // A file that did not grow leaves its stored cursors as they are: rewriting the same rows
  // would cost a disk sync per watched file on every pass.
  if (read_to == offset && !cursor->rewrite) return std::nullopt;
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
  for (const auto& names : names_by_file(list_watched_log_files(watched, excluded))) {
    if (findings > kStartFileWhileAtMost) break;
    auto batch = read_appended(read_cursor, names, playbooks, buffer);
    if (!batch) continue;
    findings += batch->findings.size();
    out.push_back(std::move(*batch));
  }
  return out;
}

}  // namespace mervane_lib::collectors::filelog
