#include "sqlite/transaction.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace mervane_lib::sqlite {
namespace {

class WriteTransactionTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto db = Database::open_read_write_create(tmp_.file("t.db"));
    ASSERT_TRUE(db.ok());
    db_.emplace(std::move(*db));
    ASSERT_TRUE(db_->execute_batch("CREATE TABLE t (a INTEGER);").ok());
  }
  std::int64_t rows() {
    auto other = Database::open_read_write_create(tmp_.file("t.db"));
    auto stmt = other->prepare("SELECT COUNT(*) FROM t");
    EXPECT_TRUE(stmt.ok() && *stmt->step());
    return *stmt->get<std::int64_t>(0);
  }
  Status insert() { return db_->execute_batch("INSERT INTO t VALUES (1);"); }

  test_support::TempDir tmp_;
  std::optional<Database> db_;
};

TEST_F(WriteTransactionTest, CommitKeepsEverythingAndAnEndWithoutCommitNothing) {
  {
    auto tx = WriteTransaction::begin(*db_);
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(insert().ok());
    ASSERT_TRUE(insert().ok());
    EXPECT_EQ(rows(), 0);  // not visible to another connection before the commit
    ASSERT_TRUE(tx->commit().ok());
  }
  EXPECT_EQ(rows(), 2);
  {
    auto tx = WriteTransaction::begin(*db_);
    ASSERT_TRUE(insert().ok());
  }
  EXPECT_EQ(rows(), 2);
}

TEST_F(WriteTransactionTest, AnInnerTransactionJoinsTheOuterOne) {
  {
    auto outer = WriteTransaction::begin(*db_);
    ASSERT_TRUE(outer.ok());
    {
      auto inner = WriteTransaction::begin(*db_);
      ASSERT_TRUE(inner.ok());
      ASSERT_TRUE(insert().ok());
      ASSERT_TRUE(inner->commit().ok());
    }
    EXPECT_EQ(rows(), 0);
  }
  EXPECT_EQ(rows(), 0);  // the outer one ended without a commit
}

// The database may roll a transaction back by itself (a full disk, an I/O error); what the
// caller does next must not commit statement by statement.
TEST_F(WriteTransactionTest, AfterTheDatabaseRolledBackNoStatementCommitsAlone) {
  auto tx = WriteTransaction::begin(*db_);
  ASSERT_TRUE(tx.ok());
  ASSERT_TRUE(insert().ok());
  ASSERT_TRUE(db_->execute_batch("ROLLBACK;").ok());
  EXPECT_FALSE(insert().ok());
  EXPECT_FALSE(tx->commit().ok());
  EXPECT_EQ(rows(), 0);
  EXPECT_TRUE(insert().ok());  // once the transaction is over, statements commit again
  EXPECT_EQ(rows(), 1);
}

TEST_F(WriteTransactionTest, ALockHeldElsewhereFailsTheBeginWithTheDatabaseError) {
  auto holder = Database::open_read_write_create(tmp_.file("t.db"));
  ASSERT_TRUE(holder->execute_batch("BEGIN IMMEDIATE;").ok());
  auto tx = WriteTransaction::begin(*db_);  // no busy time-out on this connection: fails at once
  ASSERT_FALSE(tx.ok());
  EXPECT_EQ(tx.error().to_string(), "database is locked");
  ASSERT_TRUE(holder->execute_batch("ROLLBACK;").ok());
  EXPECT_TRUE(insert().ok());
}

}  // namespace
}  // namespace mervane_lib::sqlite
