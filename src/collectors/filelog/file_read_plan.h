#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mervane_lib::collectors::filelog {

// A watched file's stored cursor: the offset read up to, and the fingerprint text stored with it.
// This collector stores none for the name a file is read under, and the reader's text for each
// other name of the file, so that the next pass can tell which name has been reading it.
struct StoredCursor {
  std::int64_t offset = 0;
  std::optional<std::string> fingerprint;
  bool operator==(const StoredCursor&) const = default;
};

// One name of a file at the time of a pass: a watched text, or the text of a stored cursor that
// is no longer watched but names the same file (its cursor moves with the file all the same, so
// that watching it again reads nothing twice).
struct FileName {
  std::string path;
  bool watched = true;
  bool hidden = false;  // its source is hidden, so that findings recorded under it would be dropped
  std::optional<StoredCursor> cursor;
};

enum class ReadStart {
  Measure,    // no name of the file has a cursor: the file is met for the first time
  Rewritten,  // every cursor lies past the file's end: the file was truncated or replaced
  ReadOn,     // the text after `from` is new
};

// How one file is read in a pass, decided from its size and its names' cursors alone.
struct FileReadPlan {
  ReadStart start = ReadStart::Measure;
  // ReadOn: the furthest cursor that lies within the file. A cursor past the end says only that
  // its name named a longer file before; the lines below the furthest one were read already.
  std::int64_t from = 0;
  // The watched name the lines are judged and recorded under: one whose source is not hidden
  // where there is one, then the one that has read furthest, then the one that read it last
  // (its cursor holds no fingerprint), then the first watched. So a name added to the list
  // never takes a file's lines, and with them its issues, from the name that has been reading it.
  std::size_t reader = 0;
  // The names whose sources' issues have their last ingest offsets cleared: a cursor past the
  // end belongs to another, longer file, whose offsets say nothing of this file's lines.
  std::vector<std::size_t> cleared;
  bool operator==(const FileReadPlan&) const = default;
};

// `names` lists the watched names first, in the watch list's order; at least one is watched.
FileReadPlan plan_file_read(const std::vector<FileName>& names, std::int64_t size);

struct CursorMove {
  std::string path;
  std::int64_t offset = 0;
  std::optional<std::string> fingerprint;
  bool operator==(const CursorMove&) const = default;
};

// The cursors to write once the file is read to `end` (its size, when nothing was read): every
// name's, where it does not hold that already.
std::vector<CursorMove> cursor_moves(const std::vector<FileName>& names, const FileReadPlan& plan, std::int64_t end);

}  // namespace mervane_lib::collectors::filelog
