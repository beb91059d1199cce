#include "logging/logbook.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "platform/datetime.h"
#include "settings/paths.h"

namespace mervane_lib::logging {

namespace {

// The busy time-out comes between these two (kActivityLogBusyTimeout): the journal switch does not
// wait for the lock, the table and index statements do.
constexpr const char* kJournalBatch = "PRAGMA journal_mode = WAL;";
constexpr const char* kActivityLogBatch =
    "CREATE TABLE IF NOT EXISTS activity_log ( id INTEGER PRIMARY KEY AUTOINCREMENT, ts TEXT NOT NULL, "
    "level TEXT NOT NULL, target TEXT NOT NULL, message TEXT NOT NULL, fields TEXT );\n"
    "CREATE INDEX IF NOT EXISTS idx_activity_log_ts ON activity_log(ts);";
constexpr const char* kInsert =
    "INSERT INTO activity_log (ts, level, target, message, fields) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr const char* kPrune = "DELETE FROM activity_log WHERE ts < ?1";

// Whether the connection writes through the write-ahead journal (the switch can be refused).
bool journal_is_wal(sqlite::Database& db) {
  auto stmt = db.prepare("PRAGMA journal_mode");
  if (!stmt) return false;
  auto row = stmt->step();
  if (!row || !*row) return false;
  auto mode = stmt->get<std::string_view>(0);
  return mode && ascii_lower(*mode) == "wal";
}

std::optional<sqlite::Database> open_database(const std::string& dir) {
  (void)platform::create_directories(dir);
  auto db = sqlite::Database::open_read_write_create(join_path(dir, "mervane.db"));
  if (!db) return std::nullopt;
  // A failed step closes the connection with it.
  if (!db->execute_batch(kJournalBatch)) return std::nullopt;
  db->set_busy_timeout(kActivityLogBusyTimeout);
  if (!db->execute_batch(kActivityLogBatch)) return std::nullopt;
  // An entry need not wait for the disk: with the write-ahead journal its commit survives a
  // crash of the process, and only the latest entries could go with a power cut (the journal
  // reaches the disk at the store's next commit or checkpoint). Outside that journal a
  // lighter sync could corrupt the file, so the library's default stays there. The store's
  // own connection keeps full syncs.
  if (journal_is_wal(*db)) (void)db->execute_batch("PRAGMA synchronous = NORMAL;");
  return std::move(*db);
}

std::optional<platform::AppendFile> open_log_file(const std::string& dir) {
  auto file = platform::AppendFile::open(join_path(dir, "mervane.log"));
  if (!file) return std::nullopt;
  return std::move(*file);
}

// A message or target as one line of UTF-8: line breaks and other control characters are
// written as escapes, bytes that are not UTF-8 as U+FFFD, so one entry stays one line.
std::string one_line(std::string_view text) {
  std::string out;
  for (char c : utf8_lossy(text)) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if ((b < 0x20 && c != '\t') || b == 0x7F) out += fmt::format("\\u{{{:x}}}", b);
    else out += c;
  }
  return out;
}

std::string file_line(const LogEntry& e) {
  std::string line = e.ts + " " + e.level + " " + one_line(e.target) + ": " + one_line(e.message);
  if (e.fields) line += " " + *e.fields;
  line += '\n';
  return line;
}

}  // namespace

std::string Logbook::default_now() { return platform::now_rfc3339_utc(); }

Logbook::Logbook(DataDirFn data_dir, NowFn now, std::chrono::milliseconds busy_timeout)
    : data_dir_(std::move(data_dir)), now_(std::move(now)), busy_timeout_(busy_timeout) {
  const std::string dir = data_dir_();
  db_ = open_database(dir);
  // Entries do not wait for the lock one by one: they are held instead (see the class).
  if (db_) db_->set_busy_timeout(std::chrono::milliseconds(0));
  (void)platform::create_directories(dir);
  file_ = open_log_file(dir);
  if (file_) {
    auto size = file_->size();
    file_size_ = size ? *size : 0;
  }
  buffer_.reserve(kLogbookBufferEntries);
}

namespace {
std::atomic<Logbook*> g_created{nullptr};
}  // namespace

Logbook& Logbook::global() {
  static Logbook* logbook = g_created = new Logbook([] { return data_dir(); });
  return *logbook;
}

void Logbook::close_global_database() {
  if (Logbook* logbook = g_created.load()) logbook->close_database();
}

void Logbook::close_database() {
  Settled settled;
  {
    std::lock_guard<std::mutex> lock(db_mutex_);
    if (db_ && !held_.empty()) write_held_locked(settled, give_up_time_locked());
    settled.given_up += held_.size() + not_held_;
    for (LogEntry& e : held_) {
      e.id = fallback_id_.fetch_add(1);
      settled.entries.push_back(std::move(e));
    }
    held_.clear();
    not_held_ = 0;
    give_up_at_.reset();
    db_.reset();
  }
  settle(std::move(settled));
}

Logbook::Insert Logbook::insert_locked(LogEntry& e) {
  auto stmt = db_->prepare(kInsert);
  if (!stmt) return Insert::failed;
  if (!(stmt->bind(1, e.ts) && stmt->bind(2, e.level) && stmt->bind(3, e.target) && stmt->bind(4, e.message) &&
        stmt->bind(5, e.fields)))
    return Insert::failed;
  if (!stmt->run()) return stmt->stopped_by_lock() ? Insert::locked : Insert::failed;
  e.id = db_->last_insert_rowid();
  give_up_at_.reset();
  return Insert::stored;
}

Logbook::Clock::time_point Logbook::give_up_time_locked() const {
  return give_up_at_ ? *give_up_at_ : Clock::now() + busy_timeout_;
}

void Logbook::wait_until_locked(std::optional<Clock::time_point> until) {
  auto left = std::chrono::milliseconds(0);
  if (until) left = std::max(left, std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()));
  db_->set_busy_timeout(left);
}

// Under the database lock: the held entries in order, until one finds the database still
// locked; each waits for the lock until `until` at most, and without it not at all.
void Logbook::write_held_locked(Settled& settled, std::optional<Clock::time_point> until) {
  std::size_t written = 0;
  for (; written < held_.size(); ++written) {
    if (until) wait_until_locked(until);
    LogEntry& e = held_[written];
    const Insert done = insert_locked(e);
    if (done == Insert::locked) break;
    if (done == Insert::failed) e.id = fallback_id_.fetch_add(1);
    settled.entries.push_back(std::move(e));
  }
  if (until) wait_until_locked(std::nullopt);
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(written));
  if (held_.empty()) {
    settled.given_up += not_held_;
    not_held_ = 0;
  }
}

// Under the database lock: keeps the entry for a later insert, or gives it up when there is no
// room left.
void Logbook::hold_locked(LogEntry entry, Settled& settled) {
  if (!give_up_at_) give_up_at_ = Clock::now() + busy_timeout_;
  if (held_.size() < kLogbookBufferEntries) {
    held_.push_back(std::move(entry));
    return;
  }
  ++not_held_;
  entry.id = fallback_id_.fetch_add(1);
  settled.entries.push_back(std::move(entry));
}

Logbook::Settled Logbook::store_entry(LogEntry entry) {
  Settled settled;
  {
    std::lock_guard<std::mutex> lock(db_mutex_);
    if (db_) {
      if (!held_.empty()) write_held_locked(settled, std::nullopt);
      if (!held_.empty()) {
        hold_locked(std::move(entry), settled);
        return settled;
      }
      switch (insert_locked(entry)) {
        case Insert::stored: settled.entries.push_back(std::move(entry)); return settled;
        case Insert::locked: hold_locked(std::move(entry), settled); return settled;
        case Insert::failed: break;
      }
    }
  }
  entry.id = fallback_id_.fetch_add(1);
  settled.entries.push_back(std::move(entry));
  return settled;
}

// Outside the database lock: the entries whose ids are known go to the buffer, and entries given
// up are counted in the file.
void Logbook::settle(Settled settled) {
  for (LogEntry& e : settled.entries) buffer_entry(std::move(e));
  if (settled.given_up == 0) return;
  LogEntry note{fallback_id_.fetch_add(1), now_(), "WARN", "mervane_lib::logging",
                "activity log entries not stored: the database stayed locked",
                fmt::format(R"({{"count":{}}})", settled.given_up)};
  write_file_line(file_line(note));
  buffer_entry(std::move(note));
}

// Under the file lock. The old generation makes way, the current file becomes it, and a new
// file starts; every step that fails is passed over.
void Logbook::rotate_locked() {
  file_.reset();
  const std::string dir = data_dir_();
  const std::string current = join_path(dir, "mervane.log");
  const std::string previous = join_path(dir, "mervane.log.0");
  (void)platform::remove_file(previous);
  (void)platform::rename_file(current, previous);
  file_ = open_log_file(dir);
  if (!file_) return;
  // When the rename failed the reopened file still holds its old lines: count them, so the
  // file cannot grow past the limit unnoticed.
  auto size = file_->size();
  file_size_ = size ? *size : 0;
}

void Logbook::write_file_line(const std::string& line) {
  std::lock_guard<std::mutex> lock(file_mutex_);
  if (file_size_.load() + line.size() > kActivityLogFileLimit) rotate_locked();
  if (!file_) return;
  if (file_->write_all(line)) file_size_ += line.size();
}

void Logbook::buffer_entry(LogEntry entry) {
  std::lock_guard<std::mutex> lock(buffer_mutex_);
  if (buffer_.size() < kLogbookBufferEntries) {
    buffer_.push_back(std::move(entry));
    return;
  }
  buffer_[buffer_next_] = std::move(entry);
  buffer_next_ = (buffer_next_ + 1) % kLogbookBufferEntries;
}

void Logbook::record(std::string_view level, std::string_view target, std::string_view message,
                     const std::optional<std::string>& fields) {
  LogEntry entry{0, now_(), std::string(level), std::string(target), std::string(message), fields};
  if (level == "WARN" || level == "ERROR") write_file_line(file_line(entry));
  settle(store_entry(std::move(entry)));
}

void Logbook::prune(std::uint32_t retention_days) {
  if (retention_days == 0) return;
  // A cutoff before the earliest writable time leaves nothing to delete.
  const auto cutoff = platform::add_days_checked(platform::now_utc(), -static_cast<std::int64_t>(retention_days));
  if (!cutoff) return;
  const platform::Rfc3339Text text = platform::format_rfc3339_utc(*cutoff);
  if (text.size == 0) return;
  Settled settled;
  {
    std::lock_guard<std::mutex> lock(db_mutex_);
    if (!db_) return;
    // Held entries go first; while the database keeps them out the prune is not tried either.
    if (!held_.empty()) write_held_locked(settled, std::nullopt);
    if (held_.empty()) {
      wait_until_locked(give_up_time_locked());
      if (auto stmt = db_->prepare(kPrune)) {
        // A prune that waited for the lock in vain has used up this command's wait.
        if (stmt->bind(1, text.view()) && !stmt->run() && stmt->stopped_by_lock()) give_up_at_ = Clock::now();
      }
      wait_until_locked(std::nullopt);
    }
  }
  settle(std::move(settled));
}

std::vector<LogEntry> Logbook::buffered_entries() const {
  std::lock_guard<std::mutex> lock(buffer_mutex_);
  std::vector<LogEntry> out;
  out.reserve(buffer_.size());
  for (std::size_t i = 0; i < buffer_.size(); ++i) out.push_back(buffer_[(buffer_next_ + i) % buffer_.size()]);
  return out;
}

}  // namespace mervane_lib::logging
