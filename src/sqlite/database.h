#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace mervane_lib::sqlite {

class Statement;

// The storage type code of NULL (SQLITE_NULL), so that this header need not include the library's.
inline constexpr int kNullType = 5;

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

  // How long a statement waits for a lock that another connection holds before it fails with
  // "database is locked"; zero fails at once.
  void set_busy_timeout(std::chrono::milliseconds wait);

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

  // Whether the last step failed because another connection held a lock it needed.
  bool stopped_by_lock() const { return stopped_by_lock_; }

  // Makes the statement ready to run again with new parameters.
  void reset();

  // A column of the current row, read only when the value's storage type fits T:
  //   std::int64_t       an INTEGER
  //   double             a REAL or an INTEGER
  //   std::string        TEXT (never a BLOB)
  //   std::string_view   TEXT without a copy, valid until the statement steps or resets
  //   std::optional<T>   NULL as none, anything else as for T
  // Any other value (text in a count, a fraction in a count, NULL where a value is required) is
  // an error naming the column: rows are also written by another program, and a value of the
  // wrong type must fail its row rather than read as 0 or "".
  template <typename T>
  Result<T> get(int index) const;

private:
  friend class Database;
  Statement(sqlite3* db, sqlite3_stmt* stmt, Database::CachedStatement* cached)
      : db_(db), stmt_(stmt), cached_(cached) {}
  Error last_error() const;
  Error type_error(int index, const char* expected) const;
  int column_type(int index) const;
  Result<std::int64_t> integer(int index) const;
  Result<double> real(int index) const;
  Result<std::string_view> text(int index) const;
  // Hands a kept statement back to its connection, or finalizes one that is not kept.
  void release();

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  Database::CachedStatement* cached_ = nullptr;
  bool stopped_by_lock_ = false;
};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
Result<T> Statement::get(int index) const {
  if constexpr (IsOptional<T>::value) {
    if (column_type(index) == kNullType) return T();
    auto value = get<typename T::value_type>(index);
    if (!value) return std::move(value).error();
    return T(std::move(*value));
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return integer(index);
  } else if constexpr (std::is_same_v<T, double>) {
    return real(index);
  } else if constexpr (std::is_same_v<T, std::string_view>) {
    return text(index);
  } else if constexpr (std::is_same_v<T, std::string>) {
    auto view = text(index);
    if (!view) return std::move(view).error();
    return std::string(*view);
  } else {
    static_assert(sizeof(T) == 0, "no column reader for this type");
  }
}

// Reads the columns of one row in turn and keeps the first failure, so that a whole record can
// be filled before the one check: row.get<T>(i) gives T() for a column that cannot be read.
class RowReader {
public:
  explicit RowReader(const Statement& stmt) : stmt_(stmt) {}

  template <typename T>
  T get(int index) {
    auto value = stmt_.get<T>(index);
    if (value) return std::move(*value);
    if (!error_) error_ = std::move(value).error();
    return T();
  }

  Status status() && {
    if (error_) return std::move(*error_);
    return ok_status();
  }

private:
  const Statement& stmt_;
  std::optional<Error> error_;
};

}  // namespace mervane_lib::sqlite
