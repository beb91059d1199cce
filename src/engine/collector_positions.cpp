#include "engine/collector_positions.h"

#include <fmt/format.h>

#include "records/issue_source.h"

namespace mervane_lib::engine {

collectors::eventlog::EventBookmarkReader event_bookmark_reader(store::Store& store) {
  return [&store](const std::string& channel) -> Result<std::optional<std::int64_t>> {
    auto bookmark = store.get_event_bookmark(channel);
    if (!bookmark) return std::move(bookmark).error();
    if (!*bookmark) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>((*bookmark)->second);
  };
}

collectors::filelog::FileCursorReader file_cursor_reader(store::Store& store) {
  return [&store](const std::string& path) -> Result<std::optional<collectors::filelog::StoredCursor>> {
    auto cursor = store.get_file_cursor(path);
    if (!cursor) return std::move(cursor).error();
    if (!*cursor) return std::optional<collectors::filelog::StoredCursor>();
    return std::optional<collectors::filelog::StoredCursor>({(*cursor)->offset, (*cursor)->fingerprint.has_value()});
  };
}

Status store_event_bookmark(store::Store& store, const collectors::eventlog::EventLogBatch& batch) {
  if (!batch.bookmark) return ok_status();
  return store.set_event_bookmark(batch.channel, fmt::format("record:{}", *batch.bookmark), *batch.bookmark);
}

Status store_file_cursor(store::Store& store, const collectors::filelog::FileLogBatch& batch) {
  if (batch.reset_ingest_offsets)
    if (Status reset = store.reset_ingest_offset(file_log_source(batch.path)); !reset) return reset;
  if (!batch.cursor) return ok_status();
  if (Status moved = store.set_file_cursor(batch.path, *batch.cursor, std::nullopt); !moved) return moved;
  for (const std::string& name : batch.other_names)
    if (Status moved = store.set_file_cursor(name, *batch.cursor, std::nullopt); !moved) return moved;
  return ok_status();
}

}  // namespace mervane_lib::engine
