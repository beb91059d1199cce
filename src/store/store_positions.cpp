/*
 * Keeps the read positions of two kinds of log source: per-channel event bookmarks, each a
 * bookmark text with the last record id, and per-path file cursors, each an offset with an
 * optional fingerprint. Every method holds the store's recursive mutex for all of its database
 * work. The setters upsert on the table's primary key, so a channel or path has at most one row
 * and a later set replaces both of its values.
 */
#include "store/store_state.h"

namespace mervane_lib::store {

// Gives none when the channel has no row; a row whose columns cannot be read as text and integer
// gives an error instead of a partial bookmark.
Result<std::optional<std::pair<std::string, std::int64_t>>> Store::get_event_bookmark(const std::string& channel) {
  using Bookmark = std::optional<std::pair<std::string, std::int64_t>>;
  std::lock_guard lock(state_->mutex);
  auto stmt = state_->db.prepare("SELECT bookmark, last_record_id FROM event_bookmarks WHERE channel = ?1");
  if (!stmt) return std::move(stmt).error();
  if (auto b = stmt->bind(1, channel); !b) return std::move(b).error();
  auto row = stmt->step();
  if (!row) return std::move(row).error();
  if (!*row) return Bookmark();
  RowReader columns(*stmt);
  Bookmark bookmark(std::pair(columns.get<std::string>(0), columns.get<std::int64_t>(1)));
  // One status check after both reads covers a failure in either column.
  if (Status read = std::move(columns).status(); !read) return std::move(read).error();
  return bookmark;
}

Status Store::set_event_bookmark(const std::string& channel, const std::string& bookmark,
                                 std::int64_t last_record_id) {
  std::lock_guard lock(state_->mutex);
  auto done = run_changes(state_->db,
                          "INSERT INTO event_bookmarks (channel, bookmark, last_record_id) VALUES (?1,?2,?3) ON "
                          "CONFLICT(channel) DO UPDATE SET bookmark=excluded.bookmark, "
                          "last_record_id=excluded.last_record_id",
                          channel, bookmark, last_record_id);
  if (!done) return std::move(done).error();
  return ok_status();
}

// The fingerprint is read as an optional, matching its nullable column; a failed read of either
// column fails the call.
Result<std::optional<FileCursor>> Store::get_file_cursor(const std::string& path) {
  std::lock_guard lock(state_->mutex);
  auto stmt = state_->db.prepare("SELECT offset, fingerprint FROM file_log_cursors WHERE path = ?1");
  if (!stmt) return std::move(stmt).error();
  if (auto b = stmt->bind(1, path); !b) return std::move(b).error();
  auto row = stmt->step();
  if (!row) return std::move(row).error();
  if (!*row) return std::optional<FileCursor>();
  RowReader columns(*stmt);
  std::optional<FileCursor> cursor(FileCursor{columns.get<std::int64_t>(0), columns.get<std::optional<std::string>>(1)});
  if (Status read = std::move(columns).status(); !read) return std::move(read).error();
  return cursor;
}

Status Store::set_file_cursor(const std::string& path, std::int64_t offset,
                              const std::optional<std::string>& fingerprint) {
  std::lock_guard lock(state_->mutex);
  auto done = run_changes(state_->db,
                          "INSERT INTO file_log_cursors (path, offset, fingerprint) VALUES (?1,?2,?3) ON "
                          "CONFLICT(path) DO UPDATE SET offset=excluded.offset, fingerprint=excluded.fingerprint",
                          path, offset, fingerprint);
  if (!done) return std::move(done).error();
  return ok_status();
}

// With no ORDER BY, rows come in whatever order the database gives. A step error fails the whole
// list, but a row whose columns cannot be read is skipped, unlike get_file_cursor, which fails on
// it.
Result<std::vector<std::pair<std::string, FileCursor>>> Store::list_file_cursors() {
  std::lock_guard lock(state_->mutex);
  auto stmt = state_->db.prepare("SELECT path, offset, fingerprint FROM file_log_cursors");
  if (!stmt) return std::move(stmt).error();
  std::vector<std::pair<std::string, FileCursor>> cursors;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::move(row).error();
    if (!*row) return cursors;
    RowReader columns(*stmt);
    auto path = columns.get<std::string>(0);
    FileCursor cursor{columns.get<std::int64_t>(1), columns.get<std::optional<std::string>>(2)};
    if (std::move(columns).status().ok()) cursors.emplace_back(std::move(path), std::move(cursor));
  }
}

}  // namespace mervane_lib::store
