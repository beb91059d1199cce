#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "collectors/filelog/file_read_plan.h"
#include "playbooks/playbook_source.h"
#include "records/finding.h"

namespace mervane_lib::collectors::filelog {

inline constexpr std::size_t kStartFileWhileAtMost = 24;  // findings collected so far
inline constexpr std::size_t kBinaryProbeBytes = 512;
inline constexpr std::size_t kReadBufferBytes = 256 * 1024;

// The stored cursor of a watched file, none for a file never met. The collector asks for it when
// it reaches the file, after the checks that pass a file over; a failed read skips the file.
using FileCursorReader = std::function<Result<std::optional<StoredCursor>>(const std::string& path)>;

// Every stored cursor with its path text, watched or not: a file's cursor moves under each text
// that names it, so that a text watched again later reads nothing that another text counted.
using StoredCursorLister = std::function<Result<std::vector<std::pair<std::string, StoredCursor>>>()>;

// Whether the findings recorded under a watched path text would be hidden from the user.
using PathHidden = std::function<bool(const std::string& path)>;

// What one watched file gave in a pass: its findings and the cursor moves they depend on. The
// collector writes nothing; the caller stores the cursors in one transaction with the issues of
// the findings, so that a cursor never passes lines whose issues were not recorded.
struct FileLogBatch {
  // The text the file was read under: it forms the findings' source.
  std::string path;
  std::vector<Finding> findings;
  // The cursors to store, under every text that names the file (see cursor_moves).
  std::vector<CursorMove> cursors;
  // The texts whose issues have their last ingest offsets cleared first, so that lines at lower
  // offsets count again: those of a rewritten file, and those whose cursor belonged to another file.
  std::vector<std::string> cleared;
};

// The files' batches of the text appended to the watched log files since the previous pass, in
// listing order; a file that did not change gives none. A file named by several texts (watched,
// or only stored with a cursor) is read once, as plan_file_read decides. A file met for the
// first time is only measured. Never fails: a file that cannot be read is skipped. `playbooks`
// is asked only when a finding needs one. Without `stored`, only the watched texts' cursors are
// known; without `hidden`, no text is hidden.
std::vector<FileLogBatch> collect_file_log_findings(const FileCursorReader& read_cursor,
                                                    const std::vector<std::string>& watched,
                                                    const std::vector<std::string>& excluded,
                                                    playbooks::PlaybookSource playbooks,
                                                    const StoredCursorLister& stored = {},
                                                    const PathHidden& hidden = {});

// The line that says a file was skipped for this pass, and why.
void log_file_skipped(const std::string& path, const Error& error);

}  // namespace mervane_lib::collectors::filelog
