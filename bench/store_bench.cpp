// Store operations on a real database file in a temp folder: recording findings, and listing
// and counting a large issues table.
#include <benchmark/benchmark.h>

#include <string>

#include "sqlite/database.h"
#include "store/store.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using mervane_lib::Category;
using mervane_lib::MetricsSample;
using mervane_lib::Severity;
using mervane_lib::sqlite::Database;
using mervane_lib::store::Store;
using mervane_lib::test_support::ScopedEnv;
using mervane_lib::test_support::TempDir;

// Opens mervane.db in the given temp folder and moves the Store out of the returned result.
Store open_store(const TempDir& dir) { return std::move(Store::open(dir.file("mervane.db")).value()); }

// Issue ids run from "bench:0" to "bench:n-1" and are the same on every call, so a second call
// with the same n hits existing issues. Sources cycle over 50 files, so i = 73 gives
// "/var/log/app/23.log".
void upsert_n(Store& store, int n) {
  for (int i = 0; i < n; ++i) {
    auto out = store.upsert_issue("bench:" + std::to_string(i), "Title", "Summary", Severity::warning,
                                  Category::stability, {"Do this", "Then that"}, std::string("evidence line"),
                                  "filelog:/var/log/app/" + std::to_string(i % 50) + ".log", std::nullopt,
                                  std::nullopt);
    benchmark::DoNotOptimize(out);
  }
}

void BM_UpsertDistinct1000(benchmark::State& state) {
  for (auto _ : state) {
    // Each iteration gets a fresh empty folder and database, built while the timer is paused. Only
    // the 1000 first-time upserts are timed.
    state.PauseTiming();
    TempDir dir;
    ScopedEnv env("MERVANE_DATA_DIR", dir.str());
    Store store = open_store(dir);
    state.ResumeTiming();
    upsert_n(store, 1000);
  }
}
BENCHMARK(BM_UpsertDistinct1000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Reupsert1000(benchmark::State& state) {
  TempDir dir;
  ScopedEnv env("MERVANE_DATA_DIR", dir.str());
  Store store = open_store(dir);
  // This untimed call fills the table, so every timed call upserts ids that already exist.
  upsert_n(store, 1000);
  for (auto _ : state) upsert_n(store, 1000);
}
BENCHMARK(BM_Reupsert1000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A store with 100,000 issues, written in one transaction through a second connection.
struct BigStore {
  // Members are initialised in declaration order, so dir exists before env points MERVANE_DATA_DIR
  // at it and before store opens the file inside it.
  BigStore() : env("MERVANE_DATA_DIR", dir.str()), store(open_store(dir)) {
    // A second connection writes the 100,000 rows directly. They go in one transaction between
    // BEGIN and COMMIT.
    auto db = Database::open_read_write_create(dir.file("mervane.db"));
    (void)db->execute_batch("BEGIN");
    // ?1 fills both id and fingerprint. For example, i = 30 gives "critical", 30 % 17 = 13
    // occurrences, acknowledged 1 because 30 % 10 == 0, and source "filelog:/var/log/app30/x.log".
    auto insert = db->prepare(
        "INSERT INTO issues (id, fingerprint, title, summary, severity, category, occurrence_count, first_seen, "
        "last_seen, acknowledged, recommendations_json, evidence, source) VALUES (?1,?1,'Title','Summary',?2,'other',"
        "?3,'2026-01-01T00:00:00+00:00','2026-01-02T00:00:00+00:00',?4,'[\"a\",\"b\"]','evidence',?5)");
    for (int i = 0; i < 100000; ++i) {
      // The prepared statement is reset before each row's binds so it can run again.
      insert->reset();
      (void)insert->bind(1, "id-" + std::to_string(i));
      (void)insert->bind(2, i % 3 == 0 ? "critical" : i % 3 == 1 ? "warning" : "info");
      (void)insert->bind(3, std::int64_t{i % 17});
      (void)insert->bind(4, std::int64_t{i % 10 == 0});
      (void)insert->bind(5, "filelog:/var/log/app" + std::to_string(i % 100) + "/x.log");
      (void)insert->run();
    }
    (void)db->execute_batch("COMMIT");
  }
  TempDir dir;
  ScopedEnv env;
  Store store;
};

BigStore& big() {
  // The large store is built once, on first use, and shared by both benchmarks that read it.
  static BigStore instance;
  return instance;
}

void BM_ListIssues100k(benchmark::State& state) {
  Store& store = big().store;
  for (auto _ : state) {
    // Arguments 0 and 1 time list_issues with false and with true.
    auto list = store.list_issues(state.range(0) != 0);
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_ListIssues100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_OpenIssueCounts100k(benchmark::State& state) {
  Store& store = big().store;
  for (auto _ : state) {
    auto counts = store.open_issue_counts();
    benchmark::DoNotOptimize(counts);
  }
}
BENCHMARK(BM_OpenIssueCounts100k)->Unit(benchmark::kMillisecond);

// The store work of one scan pass with 10 findings: upserts, the Wi-Fi clean-up, the open
// counts, the sample and the prune.
void BM_ScanPassStoreWork10(benchmark::State& state) {
  TempDir dir;
  ScopedEnv env("MERVANE_DATA_DIR", dir.str());
  Store store = open_store(dir);
  // Two hundred issues exist beforehand. The ten upserted in each iteration reuse ids 0 to 9, so
  // from the first iteration on they are updates.
  upsert_n(store, 200);
  MetricsSample sample;
  for (auto _ : state) {
    upsert_n(store, 10);
    (void)store.acknowledge_wifi_threshold_issues();
    auto counts = store.open_issue_counts();
    (void)store.insert_sample(90, sample, counts->critical, counts->warning);
    (void)store.prune(30);
  }
}
BENCHMARK(BM_ScanPassStoreWork10)->Unit(benchmark::kMillisecond);

}  // namespace
