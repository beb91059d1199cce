/*
 * Tests the SQLite wrapper: opening or creating a database file, running batches, preparing
 * statements, binding parameters, stepping rows and reading columns with strict type checks.
 * Database::prepare keeps statements and hands them out again by SQL text, so one test checks that
 * a reused statement behaves like a fresh one. Failures come back as results whose error text is
 * the library's own message. Each test works in a fresh temporary folder owned by the fixture.
 */
#include "sqlite/database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace mervane_lib::sqlite {
namespace {

namespace fs = std::filesystem;

class SqliteTest : public ::testing::Test {
protected:
  std::string path(const std::string& name) const { return tmp_.file(name); }
  test_support::TempDir tmp_;
  // Initialised after tmp_, which is declared first, so tmp_.path() is valid here.
  const fs::path dir_ = tmp_.path();
};

// Bind indexes are 1-based, matching ?1 to ?3. A std::string keeps its embedded NUL because its
// length is passed along, and an empty optional binds NULL. reset() lets the same statement run
// again with new values. changes() counts rows touched by the last statement: 1 after the second
// insert, then 2 when the update rewrites both rows.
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
  // step() yields whether a row is ready; false after the last row is a normal end, not an error.
  auto row = select->step();
  ASSERT_TRUE(row.ok() && *row);
  // get takes 0-based column indexes, unlike bind.
  EXPECT_EQ(*select->get<std::int64_t>(0), -7);
  EXPECT_EQ(*select->get<std::string>(1), std::string("text with \0 nul", 15));
  EXPECT_DOUBLE_EQ(*select->get<double>(2), 0.5);
  row = select->step();
  ASSERT_TRUE(row.ok() && *row);
  EXPECT_FALSE(select->get<std::optional<std::string>>(1)->has_value());
  row = select->step();
  ASSERT_TRUE(row.ok());
  EXPECT_FALSE(*row);

  auto update = db->prepare("UPDATE t SET b = 'x'");
  ASSERT_TRUE(update.ok() && update->run().ok());
  EXPECT_EQ(db->changes(), 2u);
}

// Every reader against every storage type: a value is read only as a type it holds.
TEST_F(SqliteTest, ColumnsAreReadOnlyAsTheTypeTheyHold) {
  auto db = Database::open_read_write_create(path("t.db"));
  ASSERT_TRUE(db.ok());
  // No declared types, so each value keeps the storage type it was written with.
  ASSERT_TRUE(db->execute_batch("CREATE TABLE t (i, r, x, b, n); INSERT INTO t VALUES (7, 2.5, 'seven', x'00ff', NULL);").ok());
  auto select = db->prepare("SELECT i, r, x, b, n FROM t");
  ASSERT_TRUE(select.ok());
  ASSERT_TRUE(*select->step());
  // Turns a get result into one string: its error text, "none" for an empty optional, or the
  // streamed value. The requires-expression picks the optional branch at compile time.
  auto shown = [](const auto& result) -> std::string {
    if (!result) return result.error().to_string();
    std::ostringstream out;
    if constexpr (requires { result->has_value(); }) {
      if (!result->has_value()) return "none";
      out << **result;
    } else {
      out << *result;
    }
    return out.str();
  };
  // Each row lists what every reader gives for one column. The only conversion is integer to real:
  // 7 reads through the double reader, while 2.5 is refused by the integer reader. Text and blob
  // never convert, and NULL fails every plain reader but reads as none through the optional ones.
  // string_view follows the same rules as string.
  struct Case {
    int column;
    std::string integer, real, text, optional_integer, optional_text;
  } cases[] = {
      {0, "7", "7", "column i holds an integer, not text", "7", "column i holds an integer, not text"},
      {1, "column r holds a real number, not an integer", "2.5", "column r holds a real number, not text",
       "column r holds a real number, not an integer", "column r holds a real number, not text"},
      {2, "column x holds text, not an integer", "column x holds text, not a real number", "seven",
       "column x holds text, not an integer", "seven"},
      {3, "column b holds a blob, not an integer", "column b holds a blob, not a real number",
       "column b holds a blob, not text", "column b holds a blob, not an integer", "column b holds a blob, not text"},
      {4, "column n holds null, not an integer", "column n holds null, not a real number",
       "column n holds null, not text", "none", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    EXPECT_EQ(shown(select->get<std::int64_t>(c.column)), c.integer);
    EXPECT_EQ(shown(select->get<double>(c.column)), c.real);
    EXPECT_EQ(shown(select->get<std::string>(c.column)), c.text);
    EXPECT_EQ(shown(select->get<std::string_view>(c.column)), c.text);
    EXPECT_EQ(shown(select->get<std::optional<std::int64_t>>(c.column)), c.optional_integer);
    EXPECT_EQ(shown(select->get<std::optional<std::string>>(c.column)), c.optional_text);
  }

  // A row reader keeps the first failure and fills the rest.
  RowReader row(*select);
  EXPECT_EQ(row.get<std::int64_t>(0), 7);
  EXPECT_EQ(row.get<std::int64_t>(2), 0);
  EXPECT_EQ(row.get<std::string>(3), "");
  EXPECT_EQ(row.get<std::string>(2), "seven");
  EXPECT_EQ(std::move(row).status().error().to_string(), "column x holds text, not an integer");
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
    // Left mid-result on purpose, so the second use of the same text has to work while this one is
    // open.
    auto first = db->prepare(kSelect);
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(first->bind(1, std::int64_t{2}).ok());
    auto row = first->step();
    ASSERT_TRUE(row.ok() && *row);
    EXPECT_EQ(*first->get<std::int64_t>(0), 2);

    // The same text while the first is still live.
    auto second = db->prepare(kSelect);
    ASSERT_TRUE(second.ok());
    ASSERT_TRUE(second->bind(1, std::int64_t{1}).ok());
    row = second->step();
    ASSERT_TRUE(row.ok() && *row);
    EXPECT_EQ(*second->get<std::int64_t>(0), 1);
    // The first use bound 2, which matched only one row, so it now ends; stepping the second did
    // not disturb its position.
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
  // Renames column b and adds a new b with a default, so the same SQL text now refers to a
  // different column; a reused statement must read 'new' rather than the old values.
  ASSERT_TRUE(db->execute_batch("ALTER TABLE t RENAME COLUMN b TO c; ALTER TABLE t ADD COLUMN b TEXT DEFAULT 'new';").ok());
  {
    auto after = db->prepare(kSelect);
    ASSERT_TRUE(after.ok());
    ASSERT_TRUE(after->bind(1, std::int64_t{1}).ok());
    auto row = after->step();
    ASSERT_TRUE(row.ok() && *row) << (row.ok() ? "" : row.error().to_string());
    EXPECT_EQ(*after->get<std::string>(1), "new");
    // Dropped after one row of two: a writer on another connection must not find the file locked.
  }
  auto other = Database::open_read_write_create(path("t.db"));
  ASSERT_TRUE(other.ok());
  // BEGIN EXCLUSIVE succeeds only when no other connection is still reading the file, so an
  // unfinished kept statement would make this batch fail.
  auto locked = other->execute_batch("BEGIN EXCLUSIVE; INSERT INTO t (a) VALUES (3); COMMIT;");
  EXPECT_TRUE(locked.ok()) << locked.error().to_string();

  // A connection moved elsewhere keeps its statements.
  Database moved = std::move(*db);
  auto count = moved.prepare("SELECT COUNT(*) FROM t");
  ASSERT_TRUE(count.ok());
  auto row = count->step();
  ASSERT_TRUE(row.ok() && *row);
  EXPECT_EQ(*count->get<std::int64_t>(0), 3);
}

// Error texts are the library's messages with nothing added: a syntax error, a constraint failure
// raised mid-batch, a directory in place of the file, and 4096 bytes that are not a database. The
// last opens without error and fails only at the first statement that reads the file.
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
// A name that looks like a URI must create a file with exactly that name, so the mode parameter is
// not applied and writing works. The working folder is switched so the relative name lands in the
// temporary folder, and switched back at the end.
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
