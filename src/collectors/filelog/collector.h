#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "playbooks/playbook_source.h"
#include "records/finding.h"

namespace mervane_lib::collectors::filelog {

inline constexpr std::size_t kStartFileWhileAtMost = 24;  // findings collected so far
inline constexpr std::size_t kBinaryProbeBytes = 512;
inline constexpr std::size_t kReadBufferBytes = 256 * 1024;

// What the collector uses of a watched file's stored cursor: the offset read up to, and whether
// a fingerprint is stored with it (a cursor that holds one is rewritten even when nothing new
// was read, which clears it).
struct StoredCursor {
  std::int64_t offset = 0;
  bool has_fingerprint = false;
};

// The stored cursor of a watched file, none for a file never met. The collector asks for it when
// it reaches the file, after the checks that pass a file over; a failed read skips the file.
using FileCursorReader = std::function<Result<std::optional<StoredCursor>>(const std::string& path)>;

// What one watched file gave in a pass: its findings and the cursor move they depend on. The
// collector writes nothing; the caller stores the cursor in one transaction with the issues of
// the findings, so that a cursor never passes lines whose issues were not recorded.
struct FileLogBatch {
  // The first watched text that names the file: it keys the cursor and forms the findings' source.
  std::string path;
  // The later texts that name the same file (through a link, "." or a doubled separator): the
  // file is read once, under `path`, and their cursors move with it, so that dropping one text
  // from the watch list never makes another read again what was already counted.
  std::vector<std::string> other_names;
  std::vector<Finding> findings;
  // The offset to store; none when the stored cursor stays as it is.
  std::optional<std::int64_t> cursor;
  // The file shrank below its cursor: the last ingest offsets of its issues are cleared first,
  // so that its lines count again.
  bool reset_ingest_offsets = false;
};

// The files' batches of the text appended to the watched log files since the previous pass, in
// listing order; a file that did not change gives none. A file named by several texts is read
// once, from the furthest of their cursors. A file met for the first time is only
// measured. Never fails: a file that cannot be read is skipped. `playbooks` is asked only when a
// finding needs one.
std::vector<FileLogBatch> collect_file_log_findings(const FileCursorReader& read_cursor,
                                                    const std::vector<std::string>& watched,
                                                    const std::vector<std::string>& excluded,
                                                    playbooks::PlaybookSource playbooks);

// The line that says a file was skipped for this pass, and why.
void log_file_skipped(const std::string& path, const Error& error);

}  // namespace mervane_lib::collectors::filelog
