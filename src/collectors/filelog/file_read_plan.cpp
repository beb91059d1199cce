/*
 * Decides how one file named by several path texts is read in a pass, and which cursors to write
 * afterwards. plan_file_read looks only at the size and each name's stored cursor to choose where
 * reading starts, which names are cleared and which watched name reads. cursor_moves then takes
 * that plan and the end offset reached.
 */
#include "collectors/filelog/file_read_plan.h"

#include <tuple>

namespace mervane_lib::collectors::filelog {

FileReadPlan plan_file_read(const std::vector<FileName>& names, std::int64_t size) {
  FileReadPlan plan;
  bool any_cursor = false;
  std::optional<std::int64_t> furthest_within;
  for (const FileName& name : names) {
    if (!name.cursor) continue;
    any_cursor = true;
    const std::int64_t offset = name.cursor->offset;
    // A cursor exactly at the size counts as within. Example: cursors 100 and 900 with size 500
    // give ReadOn from 100, and the name at 900 is cleared.
    if (offset <= size && (!furthest_within || offset > *furthest_within)) furthest_within = offset;
  }
  if (!any_cursor) {
    plan.start = ReadStart::Measure;
  } else if (!furthest_within) {
    plan.start = ReadStart::Rewritten;
    for (std::size_t i = 0; i < names.size(); ++i) plan.cleared.push_back(i);
  } else {
    plan.start = ReadStart::ReadOn;
    plan.from = *furthest_within;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i].cursor && names[i].cursor->offset > size) plan.cleared.push_back(i);
  }

  auto rank = [&](const FileName& name) {
    const bool read_furthest = plan.start == ReadStart::ReadOn && name.cursor && name.cursor->offset == plan.from;
    const bool read_last = name.cursor && !name.cursor->fingerprint;
    return std::tuple(!name.hidden, read_furthest, read_last);
  };
  bool chosen = false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!names[i].watched) continue;
    // Tuples compare in order, so a name that is not hidden outranks one that read furthest. Only
    // a strictly greater rank replaces the reader, so ties keep the earlier watched name.
    if (!chosen || rank(names[i]) > rank(names[plan.reader])) plan.reader = i;
    chosen = true;
  }
  return plan;
}

std::vector<CursorMove> cursor_moves(const std::vector<FileName>& names, const FileReadPlan& plan, std::int64_t end) {
  std::vector<CursorMove> moves;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::optional<std::string> fingerprint;
    if (i != plan.reader) fingerprint = names[plan.reader].path;
    const auto& stored = names[i].cursor;
    // A name whose cursor already holds this offset and fingerprint needs no write.
    if (stored && stored->offset == end && stored->fingerprint == fingerprint) continue;
    moves.push_back({names[i].path, end, std::move(fingerprint)});
  }
  return moves;
}

}  // namespace mervane_lib::collectors::filelog
