#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace mervane_lib::sqlite {

class Statement;

// One SQLite connection, closed with its owner. Errors carry the library's own message text.
class Database {
public:
  // Opens read-write, creating the file when missing, without the library's per-connection
  // mutex (each owner puts its own lock around the connection). The path is a plain file
  // name: a name beginning with "file:" is not read as a URI.
  static Result<Database> open_read_write_create(const std::string& path);

  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Runs every statement of a batch in order, stopping at the first failure.
  Status execute_batch(const std::string& sql);

  // A statement is compiled once per connection: when it is done with, it is reset and kept
  // for the next prepare of the same text (compiling is most of the cost of a small query). Two
  // live statements of the same text are fine; the second is compiled afresh and not kept.
  Result<Statement> prepare(std::string_view sql);

  std::int64_t last_insert_rowid() const;
  // Rows changed by the most recent INSERT, UPDATE or DELETE.
  std::uint64_t changes() const;

  sqlite3* handle() const { return db_; }

  // A compiled statement kept by the connection, and whether a Statement now holds it.
  struct CachedStatement {
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
  };
  using StatementCache = std::map<std::string, CachedStatement, std::less<>>;

private:
  explicit Database(sqlite3* db);
  void close();

  sqlite3* db_ = nullptr;
  // On the heap so that statements keep their entries while the connection is moved.
  std::unique_ptr<StatementCache> cache_;
};

// A prepared statement with numbered parameters (?1, ?2, ...), finalized with its owner.
class Statement {
public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Status bind(int index, std::int64_t value);
  Status bind(int index, double value);
  Status bind(int index, std::string_view text);
  Status bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Status bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Status bind(int index, const std::optional<std::string>& text);
  // Binds the text without the library's copy of it (for large texts): the text must stay as it
  // is until the statement is reset or done with.
  Status bind_borrowed(int index, const std::optional<std::string>& text);
  Status bind_null(int index);

  // Advances to the next row: true when a row is there, false when the statement is done.
  Result<bool> step();

  // Runs a statement that returns no rows to its end.
  Status run();

  // Makes the statement ready to run again with new parameters.
  void reset();

  bool column_is_null(int index) const;
  std::int64_t column_int64(int index) const;
  double column_double(int index) const;
  std::string column_text(int index) const;
  // The text of the column without a copy; valid until the statement steps or resets.
  std::string_view column_text_view(int index) const;
  std::optional<std::string> column_optional_text(int index) const;

private:
  friend class Database;
  Statement(sqlite3* db, sqlite3_stmt* stmt, Database::CachedStatement* cached)
      : db_(db), stmt_(stmt), cached_(cached) {}
  Error last_error() const;
  // Hands a kept statement back to its connection, or finalizes one that is not kept.
  void release();

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  Database::CachedStatement* cached_ = nullptr;
};

}  // namespace mervane_lib::sqlite
