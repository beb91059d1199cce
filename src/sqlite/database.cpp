/*
 * Wraps one SQLite connection and its prepared statements. Database owns the handle and a heap map
 * from SQL text to compiled statements. prepare hands out Statement objects that point back at
 * their map entry. A Statement's release either resets a kept statement and clears in_use, or
 * finalizes one that is not kept. Because statements point into the map, each should be released
 * before its Database closes. Column reads check the storage type first and name the column on a
 * mismatch.
 */
#include "sqlite/database.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

namespace mervane_lib::sqlite {

namespace {

Error error_of(sqlite3* db, int rc) {
  // With a handle, the message is the connection's latest; without one, it is the generic text for
  // the code.
  if (db) return Error(sqlite3_errmsg(db));
  return Error(sqlite3_errstr(rc));
}

}  // namespace

Result<Database> Database::open_read_write_create(const std::string& path) {
  // A build of the library may read URIs even without being asked; "./" keeps such a name a file.
  const std::string name = path.rfind("file:", 0) == 0 ? "./" + path : path;
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    Error e = error_of(db, rc);
    // Open can hand back a handle even when it fails, so it is closed here; sqlite3_close accepts
    // null.
    sqlite3_close(db);
    return e;
  }
  // Plain result codes are kept, so step's comparisons with SQLITE_BUSY and SQLITE_LOCKED match.
  sqlite3_extended_result_codes(db, 0);
  return Database(db);
}

Database::Database(sqlite3* db) : db_(db), cache_(std::make_unique<StatementCache>()) {}

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    // The connection held now is closed before the other's is taken over.
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

Database::~Database() { close(); }

void Database::close() {
  // cache_ is null after a move. Kept statements are finalized first, because a connection with
  // live statements does not close.
  if (cache_)
    for (auto& [sql, cached] : *cache_) sqlite3_finalize(cached.stmt);
  cache_.reset();
  sqlite3_close(db_);
  db_ = nullptr;
}

Status Database::execute_batch(const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return ok_status();
  Error e(message ? message : sqlite3_errstr(rc));
  // sqlite3_free accepts null, for when the library gave no message.
  sqlite3_free(message);
  return e;
}

Result<Statement> Database::prepare(std::string_view sql) {
  if (!db_) return Error(sqlite3_errstr(SQLITE_MISUSE));
  // The std::less<> comparator lets a string_view look up the map without building a string.
  auto found = cache_->find(sql);
  if (found != cache_->end() && !found->second.in_use) {
    found->second.in_use = true;
    return Statement(db_, found->second.stmt, &found->second);
  }
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return error_of(db_, rc);
  }
  // A text whose kept statement is in use, or one that compiles to no statement (only white space
  // or comments), gets a Statement that is finalized on release.
  if (found != cache_->end() || !stmt) return Statement(db_, stmt, nullptr);
  // A new entry starts in_use, because the Statement returned holds it.
  CachedStatement& cached = cache_->emplace(std::string(sql), CachedStatement{stmt, true}).first->second;
  return Statement(db_, stmt, &cached);
}

void Database::set_busy_timeout(std::chrono::milliseconds wait) {
  // Clamped into int: a negative wait becomes 0, and a longer one becomes INT_MAX.
  sqlite3_busy_timeout(db_, static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, INT_MAX)));
}

std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

std::uint64_t Database::changes() const { return static_cast<std::uint64_t>(sqlite3_changes64(db_)); }

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      cached_(std::exchange(other.cached_, nullptr)),
      stopped_by_lock_(other.stopped_by_lock_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    cached_ = std::exchange(other.cached_, nullptr);
    stopped_by_lock_ = other.stopped_by_lock_;
  }
  return *this;
}

Statement::~Statement() { release(); }

void Statement::release() {
  // After a move both pointers are null, and finalizing null does nothing.
  if (cached_) {
    // Reset, so that it holds no read transaction open while it waits to be used again.
    sqlite3_reset(stmt_);
    // Bindings are cleared too, so the next prepare of this text starts with every parameter
    // unbound.
    sqlite3_clear_bindings(stmt_);
    cached_->in_use = false;
    cached_ = nullptr;
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
}

Error Statement::last_error() const { return Error(sqlite3_errmsg(db_)); }

Status Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return last_error();
  return ok_status();
}

Status Statement::bind(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) return last_error();
  return ok_status();
}

Status Statement::bind(int index, std::string_view text) {
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    return last_error();
  return ok_status();
}

Status Statement::bind(int index, const std::optional<std::string>& text) {
  if (!text) return bind_null(index);
  return bind(index, std::string_view(*text));
}

Status Statement::bind_borrowed(int index, const std::optional<std::string>& text) {
  if (!text) return bind_null(index);
  // SQLITE_STATIC makes the library point at the caller's bytes instead of copying them.
  if (sqlite3_bind_text64(stmt_, index, text->data(), text->size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK)
    return last_error();
  return ok_status();
}

Status Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return last_error();
  return ok_status();
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  // The lock flag describes only the latest step.
  stopped_by_lock_ = false;
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  stopped_by_lock_ = rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
  Error e = last_error();
  // The message is read before the reset, so the statement can be run again after a failure.
  sqlite3_reset(stmt_);
  return e;
}

Status Statement::run() {
  // Rows are stepped through and ignored until the statement is done or fails.
  for (;;) {
    auto row = step();
    if (!row) return std::move(row).error();
    if (!*row) return ok_status();
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

namespace {

// Keeps the header's constant equal to the library's code.
static_assert(kNullType == SQLITE_NULL);

const char* storage_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "an integer";
    case SQLITE_FLOAT: return "a real number";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "a blob";
    default: return "null";
  }
}

}  // namespace

int Statement::column_type(int index) const { return sqlite3_column_type(stmt_, index); }

Error Statement::type_error(int index, const char* expected) const {
  const char* name = sqlite3_column_name(stmt_, index);
  // An unnamed column is named by its index.
  return Error(fmt::format("column {} holds {}, not {}", name ? std::string(name) : std::to_string(index),
                           storage_name(column_type(index)), expected));
}

Result<std::int64_t> Statement::integer(int index) const {
  if (column_type(index) != SQLITE_INTEGER) return type_error(index, "an integer");
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

Result<double> Statement::real(int index) const {
  const int type = column_type(index);
  // An INTEGER is also accepted and converted to a double by the library.
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return type_error(index, "a real number");
  return sqlite3_column_double(stmt_, index);
}

Result<std::string_view> Statement::text(int index) const {
  if (column_type(index) != SQLITE_TEXT) return type_error(index, "text");
  const unsigned char* text = sqlite3_column_text(stmt_, index);
  const int size = sqlite3_column_bytes(stmt_, index);
  // The library can return null for empty text, which is read as an empty view.
  if (!text) return std::string_view();
  return std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
}

}  // namespace mervane_lib::sqlite
