#pragma once

#include "base/error.h"
#include "sqlite/database.h"

namespace mervane_lib::sqlite {

// A write transaction: BEGIN IMMEDIATE takes the database's write lock at once (waiting for it
// up to the connection's busy time-out), so what is read inside cannot be changed by another
// connection before the commit. Rolled back unless committed. Begun while the connection has a
// transaction open already, it joins that one and the outer transaction decides.
//
// While it is open no statement of the connection can commit on its own: after the database
// rolled the transaction back by itself (a full disk, an I/O error), the statements that follow
// fail instead of each becoming durable alone.
class WriteTransaction {
public:
  static Result<WriteTransaction> begin(Database& db);

  WriteTransaction(WriteTransaction&& other) noexcept;
  WriteTransaction& operator=(WriteTransaction&&) = delete;
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  ~WriteTransaction();

  // Makes every write since the begin durable; on failure nothing of them is.
  Status commit();

private:
  WriteTransaction(Database& db, bool outermost) : db_(&db), outermost_(outermost) {}
  void end();

  Database* db_ = nullptr;
  bool outermost_ = false;
};

}  // namespace mervane_lib::sqlite
