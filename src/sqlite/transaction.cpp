/*
 * Manages a write transaction on a Database. begin either joins a transaction that is already
 * open, whose commit and destruction then do nothing, or runs BEGIN IMMEDIATE and installs a
 * commit hook that turns any commit into a rollback. commit removes the hook before issuing its
 * own COMMIT. The destructor rolls back an outermost transaction that is still open.
 */
#include "sqlite/transaction.h"

#include <sqlite3.h>

#include <utility>

namespace mervane_lib::sqlite {

namespace {

// A commit hook that turns every commit into a rollback.
int refuse_commit(void*) { return 1; }

}  // namespace

Result<WriteTransaction> WriteTransaction::begin(Database& db) {
  if (!db.handle()) return Error(sqlite3_errstr(SQLITE_MISUSE));
  // Autocommit off means a transaction is open, so this one joins it.
  if (!sqlite3_get_autocommit(db.handle())) return WriteTransaction(db, false);
  if (Status begun = db.execute_batch("BEGIN IMMEDIATE"); !begun) return std::move(begun).error();
  sqlite3_commit_hook(db.handle(), refuse_commit, nullptr);
  return WriteTransaction(db, true);
}

WriteTransaction::WriteTransaction(WriteTransaction&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), outermost_(std::exchange(other.outermost_, false)) {}

WriteTransaction::~WriteTransaction() {
  if (!outermost_) return;
  end();
  // The rollback runs only if the transaction is still open; the database may already have rolled
  // it back.
  if (!sqlite3_get_autocommit(db_->handle())) (void)db_->execute_batch("ROLLBACK");
}

void WriteTransaction::end() {
  sqlite3_commit_hook(db_->handle(), nullptr, nullptr);
  outermost_ = false;
}

Status WriteTransaction::commit() {
  if (!outermost_) return ok_status();
  end();
  Status committed = db_->execute_batch("COMMIT");
  // A failed COMMIT can leave the transaction open, so it is rolled back and nothing stays half
  // done.
  if (!committed && !sqlite3_get_autocommit(db_->handle())) (void)db_->execute_batch("ROLLBACK");
  return committed;
}

}  // namespace mervane_lib::sqlite
