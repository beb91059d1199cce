#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "sqlite/database.h"
#include "store/store.h"

namespace mervane_lib::store {

inline constexpr std::string_view kLogTarget = "mervane_lib::store";

using sqlite::Database;
using sqlite::RowReader;
using sqlite::Statement;

struct Store::State {
  State(Database database, std::string database_path) : db(std::move(database)), path(std::move(database_path)) {}
  // Recursive, so that a write transaction can hold it across the operations it runs.
  std::recursive_mutex mutex;
  Database db;
  // The database file as opened.
  std::string path;
};

// Runs a statement that returns no rows with the given parameters and gives the rows changed.
template <typename... Args>
Result<std::uint64_t> run_changes(Database& db, std::string_view sql, const Args&... args) {
  auto stmt = db.prepare(sql);
  if (!stmt) return std::move(stmt).error();
  int index = 0;
  Status bound = ok_status();
  ((bound.ok() ? (void)(bound = stmt->bind(++index, args)) : (void)0), ...);
  if (!bound) return std::move(bound).error();
  if (auto done = stmt->run(); !done) return std::move(done).error();
  return db.changes();
}

}  // namespace mervane_lib::store
