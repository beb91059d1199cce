/*
 * Adapts the store to the collectors. The readers close over the store to look up the saved
 * event-log bookmark, one file's cursor or every file cursor, and the two store functions write
 * back what a batch moved. The readers hold a reference to the store, so the store must outlive
 * them. Store errors pass through unchanged, and a missing row reads as an empty optional rather
 * than an error.
 */
#include "engine/collector_positions.h"

#include <fmt/format.h>

#include "records/issue_source.h"

namespace mervane_lib::engine {

collectors::eventlog::EventBookmarkReader event_bookmark_reader(store::Store& store) {
  return [&store](const std::string& channel) -> Result<std::optional<std::int64_t>> {
    auto bookmark = store.get_event_bookmark(channel);
    if (!bookmark) return std::move(bookmark).error();
    if (!*bookmark) return std::optional<std::int64_t>();
    // Only the pair's numeric second member is handed to the collector; the stored text form is
    // not read back.
    return std::optional<std::int64_t>((*bookmark)->second);
  };
}

collectors::filelog::FileCursorReader file_cursor_reader(store::Store& store) {
  return [&store](const std::string& path) -> Result<std::optional<collectors::filelog::StoredCursor>> {
    auto cursor = store.get_file_cursor(path);
    if (!cursor) return std::move(cursor).error();
    if (!*cursor) return std::optional<collectors::filelog::StoredCursor>();
    return std::optional<collectors::filelog::StoredCursor>({(*cursor)->offset, std::move((*cursor)->fingerprint)});
  };
}

collectors::filelog::StoredCursorLister stored_cursor_lister(store::Store& store) {
  return [&store]() -> Result<std::vector<std::pair<std::string, collectors::filelog::StoredCursor>>> {
    auto rows = store.list_file_cursors();
    if (!rows) return std::move(rows).error();
    std::vector<std::pair<std::string, collectors::filelog::StoredCursor>> cursors;
    cursors.reserve(rows->size());
    for (auto& [path, cursor] : *rows)
      cursors.emplace_back(std::move(path), collectors::filelog::StoredCursor{cursor.offset, std::move(cursor.fingerprint)});
    return cursors;
  };
}

Status store_event_bookmark(store::Store& store, const collectors::eventlog::EventLogBatch& batch) {
  if (!batch.bookmark) return ok_status();
  // The position is stored in two forms, text and number: bookmark 42 is written as "record:42"
  // and as 42.
  return store.set_event_bookmark(batch.channel, fmt::format("record:{}", *batch.bookmark), *batch.bookmark);
}

Status store_file_cursor(store::Store& store, const collectors::filelog::FileLogBatch& batch) {
  // Offsets are reset before any cursor moves. The first failing store call ends the batch and
  // leaves the earlier writes in place.
  for (const std::string& name : batch.cleared)
    if (Status reset = store.reset_ingest_offset(file_log_source(name)); !reset) return reset;
  for (const auto& move : batch.cursors)
    if (Status moved = store.set_file_cursor(move.path, move.offset, move.fingerprint); !moved) return moved;
  return ok_status();
}

}  // namespace mervane_lib::engine
