#include "sqlite/database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace mervane_lib::sqlite {
namespace {

namespace fs = std::filesystem;

class SqliteTest : public ::testing::Test {
protected:
  std::string path(const std::string& name) const { return tmp_.file(name); }
  test_support::TempDir tmp_;
  const fs::path dir_ = tmp_.path();
};

TEST_F(SqliteTest, BindStepAndReadColumns) {
  auto db = Database::open_read_write_create(path("t.db"));
  ASSERT_TRUE(db.ok()) << db.error().to_string();
  ASSERT_TRUE(db->execute_batch("CREATE TABLE t (a INTEGER, b TEXT, c REAL); CREATE INDEX i ON t(a);").ok());
  auto insert = db->prepare("INSERT INTO t (a, b, c) VALUES (?1, ?2, ?3)");
  ASSERT_TRUE(insert.ok());
  ASSERT_TRUE(insert->bind(1, std::int64_t{-7}).ok());
  ASSERT_TRUE(insert->bind(2, std::string("text with \0 nul", 15)).ok());
  ASSERT_TRUE(insert->bind(3, 0.5).ok());
  ASSERT_TRUE(insert->run().ok());
  EXPECT_EQ(db->last_insert_rowid(), 1);
  insert->reset();
  ASSERT_TRUE(insert->bind(1, std::int64_t{9}).ok());
  ASSERT_TRUE(insert->bind(2, std::optional<std::string>()).ok());
  ASSERT_TRUE(insert->run().ok());
  EXPECT_EQ(db->changes(), 1u);

  auto select = db->prepare("SELECT a, b, c FROM t ORDER BY a");
  ASSERT_TRUE(select.ok());
  auto row = select->step();
  ASSERT_TRUE(row.ok() && *row);
  EXPECT_EQ(select->column_int64(0), -7);
  EXPECT_EQ(select->column_text(1), std::string("text with \0 nul", 15));
  EXPECT_DOUBLE_EQ(select->column_double(2), 0.5);
  row = select->step();
  ASSERT_TRUE(row.ok() && *row);
  EXPECT_FALSE(select->column_optional_text(1).has_value());
  row = select->step();
  ASSERT_TRUE(row.ok());
  EXPECT_FALSE(*row);

  auto update = db->prepare("UPDATE t SET b = 'x'");
  ASSERT_TRUE(update.ok() && update->run().ok());
  EXPECT_EQ(db->changes(), 2u);
}

// Statements are kept and handed out again by text: each use starts from no bindings and the
// first row, two live uses of one text do not share state, a change of schema is picked up, and
// a kept statement holds no lock on the file.
TEST_F(SqliteTest, KeptStatementsBehaveLikeFreshOnes) {
  auto db = Database::open_read_write_create(path("t.db"));
  ASSERT_TRUE(db.ok());
  ASSERT_TRUE(db->execute_batch("CREATE TABLE t (a INTEGER, b TEXT); INSERT INTO t VALUES (1, 'x'), (2, 'y');").ok());
  const char* kSelect = "SELECT a, b FROM t WHERE a >= ?1 ORDER BY a";
  {
    auto first = db->prepare(kSelect);
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(first->bind(1, std::int64_t{2}).ok());
    auto row = first->step();
    ASSERT_TRUE(row.ok() && *row);
    EXPECT_EQ(first->column_int64(0), 2);

    // The same text while the first is still live.
    auto second = db->prepare(kSelect);
    ASSERT_TRUE(second.ok());
    ASSERT_TRUE(second->bind(1, std::int64_t{1}).ok());
    row = second->step();
    ASSERT_TRUE(row.ok() && *row);
    EXPECT_EQ(second->column_int64(0), 1);
    row = first->step();
    ASSERT_TRUE(row.ok());
    EXPECT_FALSE(*row) << "the first use goes on where it was";
  }
  {
    // Left mid-way above; now from the first row, with the parameter unbound (NULL: no rows).
    auto again = db->prepare(kSelect);
    ASSERT_TRUE(again.ok());
    auto row = again->step();
    ASSERT_TRUE(row.ok());
    EXPECT_FALSE(*row);
  }
  ASSERT_TRUE(db->execute_batch("ALTER TABLE t RENAME COLUMN b TO c; ALTER TABLE t ADD COLUMN b TEXT DEFAULT 'new';").ok());
  {
    auto after = db->prepare(kSelect);
    ASSERT_TRUE(after.ok());
    ASSERT_TRUE(after->bind(1, std::int64_t{1}).ok());
    auto row = after->step();
    ASSERT_TRUE(row.ok() && *row) << (row.ok() ? "" : row.error().to_string());
    EXPECT_EQ(after->column_text(1), "new");
    // Dropped after one row of two: a writer on another connection must not find the file locked.
  }
  auto other = Database::open_read_write_create(path("t.db"));
  ASSERT_TRUE(other.ok());
  auto locked = other->execute_batch("BEGIN EXCLUSIVE; INSERT INTO t (a) VALUES (3); COMMIT;");
  EXPECT_TRUE(locked.ok()) << locked.error().to_string();

  // A connection moved elsewhere keeps its statements.
  Database moved = std::move(*db);
  auto count = moved.prepare("SELECT COUNT(*) FROM t");
  ASSERT_TRUE(count.ok());
  auto row = count->step();
  ASSERT_TRUE(row.ok() && *row);
  EXPECT_EQ(count->column_int64(0), 3);
}

TEST_F(SqliteTest, ErrorsCarryTheLibraryText) {
  auto db = Database::open_read_write_create(path("t.db"));
  ASSERT_TRUE(db.ok());
  auto bad = db->prepare("SELEC 1");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().to_string(), "near \"SELEC\": syntax error");
  auto batch = db->execute_batch("CREATE TABLE u (a UNIQUE); INSERT INTO u VALUES (1); INSERT INTO u VALUES (1);");
  ASSERT_FALSE(batch.ok());
  EXPECT_EQ(batch.error().to_string(), "UNIQUE constraint failed: u.a");

  fs::create_directories(dir_ / "a-directory.db");
  auto dir_db = Database::open_read_write_create(path("a-directory.db"));
  ASSERT_FALSE(dir_db.ok());
  EXPECT_EQ(dir_db.error().to_string(), "unable to open database file");

  {
    std::ofstream garbage(path("garbage.db"), std::ios::binary);
    garbage << std::string(4096, 'x');
  }
  auto not_db = Database::open_read_write_create(path("garbage.db"));
  ASSERT_TRUE(not_db.ok());  // the library reads the header lazily
  auto pragma = not_db->execute_batch("PRAGMA journal_mode = WAL;");
  ASSERT_FALSE(pragma.ok());
  EXPECT_EQ(pragma.error().to_string(), "file is not a database");
}

#ifndef _WIN32  // ':' and '?' cannot be in a Windows file name
TEST_F(SqliteTest, NameBeginningWithFileStaysAFileName) {
  const fs::path old = fs::current_path();
  fs::current_path(dir_);
  {
    auto db = Database::open_read_write_create("file:odd.db?mode=ro");
    ASSERT_TRUE(db.ok()) << db.error().to_string();
    EXPECT_TRUE(db->execute_batch("CREATE TABLE t (a);").ok());
  }
  EXPECT_TRUE(fs::exists(dir_ / "file:odd.db?mode=ro"));
  fs::current_path(old);
}
#endif

}  // namespace
}  // namespace mervane_lib::sqlite
