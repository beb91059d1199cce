#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logging/log_entry.h"
#include "platform/file_ops.h"
#include "sqlite/database.h"

namespace mervane_lib::logging {

inline constexpr std::size_t kLogbookBufferEntries = 2000;
inline constexpr std::uint64_t kActivityLogFileLimit = 5'242'880;  // 5 MiB; then mervane.log.0 takes over
// The busy time-out of the activity log's connection: the longest a command waits for another
// process to let its entries into the database.
inline constexpr std::chrono::milliseconds kActivityLogBusyTimeout{5000};

// The process-wide activity log: each entry goes to the activity_log table (through a connection
// of its own), WARN and ERROR entries also to mervane.log, and every entry to a ring of the last
// 2000. Nothing here ever reports a failure to the code that raised the event: a part that
// could not be opened is switched off, a failed insert gives a fallback id, a failed write
// loses the line. The three parts have separate locks, never held together.
//
// An insert never waits for a database that another process keeps locked: the entry is held in
// memory (at most 2000 of them), and the held entries are written, in order and before any later
// one, as soon as an insert gets in. What is still held when the command is done waits for the
// database no longer than what is left of one busy time-out from when it was first found locked;
// entries given up then, or that found no room, are counted in one line of mervane.log. A command
// so waits one busy time-out at most for its whole activity log, instead of one per entry.
class Logbook {
public:
  // Where the data directory is; asked at creation and again at each file rotation.
  using DataDirFn = std::function<std::string()>;
  // The time of recording as RFC 3339 UTC text.
  using NowFn = std::function<std::string()>;

  explicit Logbook(DataDirFn data_dir, NowFn now = default_now,
                   std::chrono::milliseconds busy_timeout = kActivityLogBusyTimeout);
  Logbook(const Logbook&) = delete;
  Logbook& operator=(const Logbook&) = delete;

  // The process's Logbook on the data directory, created on first use (once, whichever thread
  // comes first) and never torn down.
  static Logbook& global();

  // Closes the database connection of the process's Logbook, when there is one, so that the
  // program leaves no write-ahead log of its own behind; entries recorded after it get fallback
  // ids. Called once the command is done.
  static void close_global_database();

  // Writes or gives up the held entries as above, then closes the database connection; entries
  // recorded after it get fallback ids.
  void close_database();

  void record(std::string_view level, std::string_view target, std::string_view message,
              const std::optional<std::string>& fields);

  // Deletes database entries older than the retention period; 0 days keeps everything.
  void prune(std::uint32_t retention_days);

  // A copy of the entry buffer, oldest first. Nothing in the program reads it; tests do.
  std::vector<LogEntry> buffered_entries() const;

private:
  using Clock = std::chrono::steady_clock;
  // What the database part made of entries: those whose id is now known, in order, and how many
  // entries it has just given up.
  struct Settled {
    std::vector<LogEntry> entries;
    std::uint64_t given_up = 0;
  };
  enum class Insert { stored, locked, failed };

  static std::string default_now();
  Settled store_entry(LogEntry entry);
  Insert insert_locked(LogEntry& entry);
  void write_held_locked(Settled& settled, std::optional<Clock::time_point> wait_until);
  void hold_locked(LogEntry entry, Settled& settled);
  Clock::time_point give_up_time_locked() const;
  void wait_until_locked(std::optional<Clock::time_point> until);
  void settle(Settled settled);
  void write_file_line(const std::string& line);
  void rotate_locked();
  void buffer_entry(LogEntry entry);

  DataDirFn data_dir_;
  NowFn now_;
  std::chrono::milliseconds busy_timeout_;

  std::mutex db_mutex_;
  std::optional<sqlite::Database> db_;
  std::vector<LogEntry> held_;  // entries the database was locked for, oldest first
  std::uint64_t not_held_ = 0;  // entries that found no room among them
  // Until when a statement may still wait for the lock: set when the database is first found
  // locked, cleared when an entry gets in again.
  std::optional<Clock::time_point> give_up_at_;

  std::mutex file_mutex_;
  std::optional<platform::AppendFile> file_;
  std::atomic<std::uint64_t> file_size_{0};

  mutable std::mutex buffer_mutex_;
  std::vector<LogEntry> buffer_;  // ring: `buffer_next_` is where the next entry goes once full
  std::size_t buffer_next_ = 0;

  std::atomic<std::int64_t> fallback_id_{1};
};

}  // namespace mervane_lib::logging
