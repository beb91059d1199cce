#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sqlite/database.h"
#include "store/store.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mervane_lib::store::testing {

using sqlite::Database;

// A temp data directory (also named by MERVANE_DATA_DIR) with a store opened on its database.
class StoreTest : public ::testing::Test {
protected:
  StoreTest() : env_("MERVANE_DATA_DIR", tmp_.str()) {}

  std::string db_path() const { return tmp_.file("mervane.db"); }

  Store open() {
    auto store = Store::open(db_path());
    EXPECT_TRUE(store.ok()) << store.error().to_string();
    return std::move(store).value();
  }

  // A second connection for arranging rows and checking what was written.
  Database raw() {
    auto db = Database::open_read_write_create(db_path());
    EXPECT_TRUE(db.ok());
    return std::move(db).value();
  }

  void exec(const std::string& sql) {
    auto db = raw();
    auto done = db.execute_batch(sql);
    ASSERT_TRUE(done.ok()) << done.error().to_string() << "\n" << sql;
  }

  std::string scalar_text(const std::string& sql) {
    auto db = raw();
    auto stmt = db.prepare(sql);
    EXPECT_TRUE(stmt.ok());
    auto row = stmt->step();
    EXPECT_TRUE(row.ok() && *row) << sql;
    // Counts and other numbers as their decimal text.
    if (auto number = stmt->get<std::int64_t>(0)) return std::to_string(*number);
    auto text = stmt->get<std::optional<std::string>>(0);
    EXPECT_TRUE(text.ok()) << sql;
    return text ? text->value_or("<null>") : "<unreadable>";
  }

  // Records a finding the way the scan pass does, with a fixed observed time.
  UpsertOutcome upsert(Store& store, const std::string& fingerprint, const std::string& source,
                       const std::optional<std::string>& observed = "2026-01-01T00:00:00+00:00",
                       std::optional<std::uint64_t> offset = std::nullopt,
                       const std::optional<std::string>& evidence = std::nullopt,
                       Severity severity = Severity::warning) {
    auto out = store.upsert_issue(fingerprint, "Title " + fingerprint, "Summary", severity, Category::stability,
                                  {"step one", "step \"two\""}, evidence, source, observed, offset);
    EXPECT_TRUE(out.ok()) << out.error().to_string();
    return std::move(out).value();
  }

  test_support::TempDir tmp_;
  test_support::ScopedEnv env_;
};

}  // namespace mervane_lib::store::testing
