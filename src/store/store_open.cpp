#include <array>
#include <string_view>

#include "base/text.h"
#include "logfiles/log_time.h"
#include "logging/log.h"
#include "platform/file_ops.h"
#include "platform/files.h"
#include "records/issue_source.h"
#include "settings/migration.h"
#include "settings/settings_json.h"
#include "store/store_state.h"

namespace mervane_lib::store {

namespace {

constexpr const char* kSchema =
    // The time-out first: switching the journal mode waits for other connections too.
    "PRAGMA busy_timeout = 5000;"
    "PRAGMA journal_mode = WAL;"
    "PRAGMA foreign_keys = ON;"
    "CREATE TABLE IF NOT EXISTS settings (id INTEGER PRIMARY KEY CHECK (id = 1), json TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS issues (id TEXT PRIMARY KEY, fingerprint TEXT NOT NULL UNIQUE, title TEXT NOT NULL, "
    "summary TEXT NOT NULL, severity TEXT NOT NULL, category TEXT NOT NULL, occurrence_count INTEGER NOT NULL, "
    "first_seen TEXT NOT NULL, last_seen TEXT NOT NULL, acknowledged INTEGER NOT NULL DEFAULT 0, "
    "recommendations_json TEXT NOT NULL, evidence TEXT, source TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS samples (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT NULL, "
    "score INTEGER NOT NULL, cpu REAL NOT NULL, memory REAL NOT NULL, disk_free REAL NOT NULL, wifi REAL, "
    "critical_count INTEGER NOT NULL, warning_count INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS event_bookmarks (channel TEXT PRIMARY KEY, bookmark TEXT NOT NULL, "
    "last_record_id INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS file_log_cursors (path TEXT PRIMARY KEY, offset INTEGER NOT NULL, fingerprint TEXT);"
    "CREATE TABLE IF NOT EXISTS group_summaries (group_key TEXT PRIMARY KEY, label TEXT NOT NULL, "
    "summary TEXT NOT NULL, generated_at TEXT NOT NULL, cost_usd REAL);"
    "CREATE INDEX IF NOT EXISTS idx_issues_severity ON issues(severity);"
    "CREATE INDEX IF NOT EXISTS idx_samples_ts ON samples(timestamp);";

struct AddedColumn {
  std::string_view name;
  std::string_view statement;
};

constexpr std::array<AddedColumn, 6> kAddedColumns = {{
    {"last_ingest_offset", "ALTER TABLE issues ADD COLUMN last_ingest_offset INTEGER"},
    {"triage_status", "ALTER TABLE issues ADD COLUMN triage_status TEXT NOT NULL DEFAULT 'none'"},
    {"triage_summary", "ALTER TABLE issues ADD COLUMN triage_summary TEXT"},
    {"triaged_at", "ALTER TABLE issues ADD COLUMN triaged_at TEXT"},
    {"triage_cost_usd", "ALTER TABLE issues ADD COLUMN triage_cost_usd REAL"},
    {"triage_detail", "ALTER TABLE issues ADD COLUMN triage_detail TEXT"},
}};

Result<std::vector<std::string>> issue_columns(Database& db) {
  auto stmt = db.prepare("PRAGMA table_info(issues)");
  if (!stmt) return std::move(stmt).error();
  std::vector<std::string> names;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::move(row).error();
    if (!*row) break;
    // A name that is not text names none of the columns looked for.
    if (auto name = stmt->get<std::string>(1)) names.push_back(std::move(*name));
  }
  return names;
}

bool has_column(const std::vector<std::string>& names, std::string_view name) {
  for (const auto& n : names)
    if (n == name) return true;
  return false;
}

Status migrate_columns(Database& db) {
  auto names = issue_columns(db);
  if (!names) return std::move(names).error();
  for (const auto& column : kAddedColumns) {
    if (has_column(*names, column.name)) continue;
    if (auto added = db.execute_batch(std::string(column.statement)); !added) {
      // Another process (the tray application, or a second command) may have added the
      // column at the same moment; that is as good as adding it here.
      auto again = issue_columns(db);
      if (!again || !has_column(*again, column.name)) return added;
    }
  }
  return ok_status();
}

// The evidence with its "LogTime:" line added, following the layout the collector writes.
std::string with_log_time(const std::string& evidence, std::string_view time) {
  const std::string line = "LogTime: " + std::string(time);
  if (evidence.starts_with("Path:")) {
    const std::size_t blank = evidence.find("\n\n");
    if (blank != std::string::npos) return evidence.substr(0, blank) + "\n" + line + "\n\n" + evidence.substr(blank + 2);
    return evidence + "\n" + line;
  }
  return line + "\n" + evidence;
}

// The first line of the evidence that is the log line itself, trimmed.
std::optional<std::string> content_line(std::string_view evidence) {
  while (!evidence.empty()) {
    const std::size_t nl = evidence.find('\n');
    std::string_view line = evidence.substr(0, nl);
    evidence = nl == std::string_view::npos ? std::string_view() : evidence.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_whitespace(line);
    if (line.empty() || line.starts_with("Path:") || line.starts_with("Location:") || line.starts_with("LogTime:"))
      continue;
    return std::string(line);
  }
  return std::nullopt;
}

// Creates the file owner-only before the database library creates it with looser rights; the
// library gives its journal files the same rights as the database file.
void precreate_private_file(const std::string& path) {
  if (platform::path_kind(path) != platform::PathKind::Missing) return;
  (void)platform::AppendFile::open(path);
}

std::string parent_folder(const std::string& path) {
  const std::size_t sep = path.find_last_of(kNativePathStyle == PathStyle::windows ? "/\\" : "/");
  if (sep == std::string::npos) return "";
  return path.substr(0, sep == 0 ? 1 : sep);
}

// The settings row an open has to write: the defaults when there is none, the stored settings
// when normalising them for the platform changed them; none when the row is fine as it is.
struct SettingsRowUpdate {
  AppSettings settings;
  bool migrated = false;
};
Result<std::optional<SettingsRowUpdate>> settings_row_to_save(Store& store) {
  auto json = store.load_settings_json();
  if (!json) return std::move(json).error();
  if (!*json) return std::optional<SettingsRowUpdate>(SettingsRowUpdate{AppSettings::defaults(), false});
  auto settings = deserialize_app_settings(**json);
  if (!settings) return std::move(settings).error();
  if (!migrate_settings_for_platform(*settings)) return std::optional<SettingsRowUpdate>();
  return std::optional<SettingsRowUpdate>(SettingsRowUpdate{std::move(*settings), true});
}

}  // namespace

Store::Store(std::unique_ptr<State> state) : state_(std::move(state)) {}
Store::Store(Store&&) noexcept = default;
Store& Store::operator=(Store&&) noexcept = default;
Store::~Store() = default;

Result<Store> Store::open(const std::string& path) {
  if (const std::string folder = parent_folder(path); !folder.empty()) {
    if (auto made = platform::create_directories(folder); !made) return std::move(made).error();
  }
  precreate_private_file(path);
  auto db = Database::open_read_write_create(path);
  if (!db) return std::move(db).error().context("open sqlite");
  if (auto schema = db->execute_batch(kSchema); !schema) return std::move(schema).error();
  if (auto columns = migrate_columns(*db); !columns) return std::move(columns).error();

  Store store(std::make_unique<State>(std::move(*db), path));
  // Looked at first without the write lock, which most opens then never need; looked at again
  // under it, since another process may have written the row in between.
  auto needed = settings_row_to_save(store);
  if (!needed) return std::move(needed).error();
  if (*needed) {
    bool migrated = false;
    Status saved = store.write_transaction([&]() -> Status {
      auto again = settings_row_to_save(store);
      if (!again) return std::move(again).error();
      if (!*again) return ok_status();
      migrated = (*again)->migrated;
      return store.save_settings((*again)->settings);
    });
    if (!saved) return std::move(saved).error();
    if (migrated) logging::info(kLogTarget, "migrated settings for current platform");
  }
  auto filled = store.backfill_log_times();
  if (!filled) {
    logging::log_format(logging::Level::Warn, kLogTarget, "filelog timestamp backfill failed: {}",
                        filled.error().to_string());
  } else if (*filled > 0) {
    logging::log_format(logging::Level::Info, kLogTarget, "backfilled log timestamps on {} issue(s)", *filled);
  }
  return store;
}

Result<std::optional<std::string>> Store::load_settings_json() {
  std::lock_guard lock(state_->mutex);
  auto stmt = state_->db.prepare("SELECT json FROM settings WHERE id = 1");
  if (!stmt) return std::move(stmt).error();
  auto row = stmt->step();
  if (!row) return std::move(row).error();
  if (!*row) return std::optional<std::string>();
  auto json = stmt->get<std::string>(0);
  if (!json) return std::move(json).error();
  return std::optional<std::string>(std::move(*json));
}

Result<AppSettings> Store::load_settings() {
  auto json = load_settings_json();
  if (!json) return std::move(json).error();
  if (!*json) return AppSettings::defaults();
  return deserialize_app_settings(**json);
}

Status Store::save_settings(const AppSettings& settings) {
  const std::string json = settings.serialize_compact();
  {
    std::lock_guard lock(state_->mutex);
    auto done = run_changes(state_->db,
                            "INSERT INTO settings (id, json) VALUES (1, ?1) ON CONFLICT(id) DO UPDATE SET json = "
                            "excluded.json",
                            json);
    if (!done) return std::move(done).error();
  }
  logging::debug(kLogTarget, "settings persisted");
  return ok_status();
}

namespace {

// One issue's repair: its evidence with the "LogTime:" line, and its times when the line has one.
struct LogTimeRepair {
  std::string id, evidence;
  std::optional<std::string> first_seen, last_seen;
};

// The repairs of the file-log issues whose evidence lacks the "LogTime:" line, in query order;
// an issue without a log line in its evidence, or whose row cannot be read, is left as it is.
Result<std::vector<LogTimeRepair>> log_time_repairs(Database& db) {
  struct Row {
    std::string id, evidence, first_seen;
  };
  std::vector<Row> rows;
  {
    // The prefix holds no LIKE wildcard, so it matches as written.
    const std::string sql = "SELECT id, evidence, first_seen FROM issues WHERE source LIKE '" +
                            std::string(kFileLogSourcePrefix) +
                            "%' AND evidence IS NOT NULL AND evidence NOT LIKE '%LogTime:%'";
    auto stmt = db.prepare(sql);
    if (!stmt) return std::move(stmt).error();
    while (true) {
      auto row = stmt->step();
      if (!row) return std::move(row).error();
      if (!*row) break;
      RowReader columns(*stmt);
      Row read{columns.get<std::string>(0), columns.get<std::string>(1), columns.get<std::string>(2)};
      if (std::move(columns).status()) rows.push_back(std::move(read));
    }
  }
  std::vector<LogTimeRepair> repairs;
  for (auto& row : rows) {
    const auto line = content_line(row.evidence);
    if (!line) continue;
    const auto time = logfiles::parse_log_time(*line);
    LogTimeRepair repair{std::move(row.id), with_log_time(row.evidence, time ? *time : "none"), {}, {}};
    if (time) {
      repair.first_seen = std::min(row.first_seen, *time);
      repair.last_seen = *time;
    }
    repairs.push_back(std::move(repair));
  }
  return repairs;
}

}  // namespace

Result<std::uint64_t> Store::backfill_log_times() {
  // Most opens find nothing to repair and so never take the write lock; the rows are read again
  // under it, since another process may have changed them in between.
  {
    std::lock_guard lock(state_->mutex);
    auto repairs = log_time_repairs(state_->db);
    if (!repairs) return std::move(repairs).error();
    if (repairs->empty()) return std::uint64_t{0};
  }
  // One transaction: a database of many old issues is repaired with one sync instead of one per
  // issue, and a failure leaves every issue as it was.
  std::uint64_t updated = 0;
  Status done = write_transaction([&]() -> Status {
    Database& db = state_->db;
    auto repairs = log_time_repairs(db);
    if (!repairs) return std::move(repairs).error();
    for (const auto& repair : *repairs) {
      Result<std::uint64_t> changed =
          repair.first_seen
              ? run_changes(db, "UPDATE issues SET evidence=?1, first_seen=?2, last_seen=?3 WHERE id=?4",
                            repair.evidence, *repair.first_seen, *repair.last_seen, repair.id)
              : run_changes(db, "UPDATE issues SET evidence=?1 WHERE id=?2", repair.evidence, repair.id);
      if (!changed) return std::move(changed).error();
      ++updated;
    }
    return ok_status();
  });
  if (!done) return std::move(done).error();
  return updated;
}

bool Store::is_own_file(const std::string& path) const {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    if (platform::paths_name_same_place(path, state_->path + suffix)) return true;
  }
  return false;
}

}  // namespace mervane_lib::store
