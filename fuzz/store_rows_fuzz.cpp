// Fills the store's rows with values of any storage type, as another program writing the shared
// database could, and runs the store operations that read them. Each one must give its records
// or an error naming the column it could not read, never a crash or a value made up.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sqlite/database.h"
#include "store/store.h"

namespace {

using mervane_lib::Result;
using mervane_lib::Status;
using mervane_lib::sqlite::Database;
using mervane_lib::store::Store;

// The columns that each table's row is written with, in order.
constexpr const char* kIssueInsert =
    "INSERT INTO issues (id, fingerprint, title, summary, severity, category, occurrence_count, first_seen, "
    "last_seen, acknowledged, recommendations_json, evidence, source, last_ingest_offset, triage_status, "
    "triage_summary, triaged_at, triage_cost_usd, triage_detail) VALUES (";
constexpr std::string_view kIssueTypes = "3333331331333103323";
constexpr const char* kSampleInsert =
    "INSERT INTO samples (timestamp, score, cpu, memory, disk_free, wifi, critical_count, warning_count) VALUES (";
constexpr std::string_view kSampleTypes = "31222211";

// Reads the input as a series of values, each a type byte and a length byte, then its bytes.
class Values {
public:
  Values(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // The SQL text of the next value as a literal, so that it keeps its storage type: mostly of
  // the column's own type `natural` (0 NULL, 1 integer, 2 real, 3 text, 4 blob), so that whole
  // rows that read are common too.
  std::string next(int natural) {
    const int chosen = byte() % 16;
    const int type = chosen < 5 ? chosen : natural;
    const std::string bytes = take(byte() % 24);
    switch (type) {
      case 0: return "NULL";
      case 1: return std::to_string(static_cast<std::int64_t>(std::hash<std::string>{}(bytes)) >> (bytes.size() % 64));
      case 2: return std::to_string(static_cast<double>(bytes.size()) / 3.0 - 2.0);
      case 3: return quoted(bytes);
      default: return "CAST(" + quoted(bytes) + " AS BLOB)";
    }
  }

private:
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

  std::string take(std::size_t n) {
    std::string out;
    while (n-- > 0 && at_ < size_) out += static_cast<char>(data_[at_++]);
    return out;
  }

  // A text literal of any bytes: a hex blob cast to text keeps them exactly.
  static std::string quoted(const std::string& bytes) {
    static const char* hex = "0123456789abcdef";
    std::string out = "CAST(x'";
    for (unsigned char c : bytes) {
      out += hex[c >> 4];
      out += hex[c & 15];
    }
    return out + "' AS TEXT)";
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The row's values, `types` giving each column's own type as Values::next takes it.
std::string row_of(Values& values, const char* insert, std::string_view types) {
  std::string sql = insert;
  for (std::size_t i = 0; i < types.size(); ++i) sql += (i ? "," : "") + values.next(types[i] - '0');
  return sql + ");";
}

struct Fixture {
  Fixture() {
    std::string dir = (std::filesystem::temp_directory_path() / "mervane-store-fuzz-XXXXXX").string();
    if (!::mkdtemp(dir.data())) std::abort();
    ::setenv("MERVANE_DATA_DIR", dir.c_str(), 1);
    path = dir + "/mervane.db";
    auto db = Database::open_read_write_create(path);
    if (!db) std::abort();
    // Tables without types or constraints, so that every value keeps the type it is written with.
    if (!db->execute_batch(
            "CREATE TABLE issues (id, fingerprint, title, summary, severity, category, occurrence_count, "
            "first_seen, last_seen, acknowledged, recommendations_json, evidence, source, last_ingest_offset, "
            "triage_status, triage_summary, triaged_at, triage_cost_usd, triage_detail);"
            "CREATE TABLE samples (id INTEGER PRIMARY KEY, timestamp, score, cpu, memory, disk_free, wifi, "
            "critical_count, warning_count);"
            "CREATE TABLE event_bookmarks (channel PRIMARY KEY, bookmark, last_record_id);"
            "CREATE TABLE file_log_cursors (path PRIMARY KEY, offset, fingerprint);"))
      std::abort();
    auto opened = Store::open(path);
    if (!opened) std::abort();
    store.emplace(std::move(*opened));
    writer.emplace(std::move(*db));
  }

  std::string path;
  std::optional<Store> store;
  std::optional<Database> writer;
};

// A failure must name the column that could not be read.
template <typename T>
void check(const Result<T>& result) {
  if (!result.ok() && result.error().to_string().rfind("column ", 0) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  Values values(data, size);
  std::string sql = "DELETE FROM issues; DELETE FROM samples; DELETE FROM event_bookmarks; DELETE FROM file_log_cursors;";
  sql += row_of(values, kIssueInsert, kIssueTypes);
  sql += row_of(values, kSampleInsert, kSampleTypes);
  sql += "INSERT INTO event_bookmarks VALUES ('System', " + values.next(3) + ", " + values.next(1) + ");";
  sql += "INSERT INTO file_log_cursors VALUES ('/f.log', " + values.next(1) + ", " + values.next(0) + ");";
  // A fingerprint may be written twice; the unique index then refuses the second row, which is fine.
  if (!fixture.writer->execute_batch(sql)) return 0;

  Store& store = *fixture.store;
  check(store.list_issues(true));
  check(store.list_issues(false));
  check(store.open_issue_counts());
  check(store.acknowledge_group("live"));
  check(store.score_timeline(1'000'000));
  check(store.get_event_bookmark("System"));
  check(store.get_file_cursor("/f.log"));
  auto listed = store.list_issues(true);
  if (listed && !listed->empty()) {
    check(store.get_issue(listed->front().id));
    check(store.upsert_issue(listed->front().fingerprint, "t", "s", mervane_lib::Severity::warning,
                             mervane_lib::Category::other, {}, std::nullopt, "threshold", std::nullopt, 5));
  }
  return 0;
}
