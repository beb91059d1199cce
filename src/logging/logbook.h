#pragma once

#include <atomic>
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

// The process-wide activity log: each entry goes to the activity_log table (through a connection
// of its own), WARN and ERROR entries also to mervane.log, and every entry to a ring of the last
// 2000. Nothing here ever reports a failure to the code that raised the event: a part that
// could not be opened is switched off, a failed insert gives a fallback id, a failed write
// loses the line. The three parts have separate locks, never held together.
class Logbook {
public:
  // Where the data directory is; asked at creation and again at each file rotation.
  using DataDirFn = std::function<std::string()>;
  // The time of recording as RFC 3339 UTC text.
  using NowFn = std::function<std::string()>;

  explicit Logbook(DataDirFn data_dir, NowFn now = default_now);
  Logbook(const Logbook&) = delete;
  Logbook& operator=(const Logbook&) = delete;

  // The process's Logbook on the data directory, created on first use (once, whichever thread
  // comes first) and never torn down.
  static Logbook& global();

  // Closes the database connection of the process's Logbook, when there is one, so that the
  // program leaves no write-ahead log of its own behind; entries recorded after it get fallback
  // ids. Called once the command is done.
  static void close_global_database();

  void record(std::string_view level, std::string_view target, std::string_view message,
              const std::optional<std::string>& fields);

  // Deletes database entries older than the retention period; 0 days keeps everything.
  void prune(std::uint32_t retention_days);

  // A copy of the entry buffer, oldest first. Nothing in the program reads it; tests do.
  std::vector<LogEntry> buffered_entries() const;

private:
  static std::string default_now();
  std::int64_t store_entry(const LogEntry& entry);
  void write_file_line(const std::string& line);
  void rotate_locked();
  void buffer_entry(LogEntry entry);

  DataDirFn data_dir_;
  NowFn now_;

  std::mutex db_mutex_;
  std::optional<sqlite::Database> db_;

  std::mutex file_mutex_;
  std::optional<platform::AppendFile> file_;
  std::atomic<std::uint64_t> file_size_{0};

  mutable std::mutex buffer_mutex_;
  std::vector<LogEntry> buffer_;  // ring: `buffer_next_` is where the next entry goes once full
  std::size_t buffer_next_ = 0;

  std::atomic<std::int64_t> fallback_id_{1};
};

}  // namespace mervane_lib::logging
