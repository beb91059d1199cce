#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "records/issue.h"
#include "records/metrics.h"
#include "settings/app_settings.h"

namespace mervane_lib::store {

// The result of recording one detection.
struct UpsertOutcome {
  Issue issue;
  bool is_new = false;
};

// Open (unacknowledged, not hidden) issues by severity.
struct IssueCounts {
  std::uint64_t critical = 0;
  std::uint64_t warning = 0;
  std::uint64_t info = 0;

  bool operator==(const IssueCounts&) const = default;
};

struct FileCursor {
  std::int64_t offset = 0;
  std::optional<std::string> fingerprint;
};

// The database file of the data directory: one connection behind one lock. Every operation
// takes the lock for its own run and never calls another operation while holding it.
class Store {
public:
  // Creates the folder, opens the file, runs the schema and the column migration, creates or
  // normalises the settings row and repairs old file-log issues.
  static Result<Store> open(const std::string& path);

  Store(Store&&) noexcept;
  Store& operator=(Store&&) noexcept;
  ~Store();

  // Runs `work` inside one write transaction (BEGIN IMMEDIATE), holding the store lock
  // throughout: the writes of the operations it calls become durable together when it gives
  // success, and none of them otherwise. Waiting for the database's write lock is bounded by the
  // busy time-out; not getting it is the database's error. Nested calls join the outer one.
  Status write_transaction(const std::function<Status()>& work);

  // Whether the path names the database file or one of the files beside it that the database
  // keeps while it is open (its write-ahead log and that log's index), symbolic links followed:
  // writing any of them over would destroy the store.
  bool is_own_file(const std::string& path) const;

  // ---- settings row ----
  Result<std::optional<std::string>> load_settings_json();
  // The defaults when there is no row; an error when the row does not parse.
  Result<AppSettings> load_settings();
  Status save_settings(const AppSettings& settings);
  // Adds the "LogTime:" line to file-log issues that lack it; gives how many it updated.
  Result<std::uint64_t> backfill_log_times();

  // ---- issues ----
  Result<UpsertOutcome> upsert_issue(const std::string& fingerprint, const std::string& title,
                                     const std::string& summary, Severity severity, Category category,
                                     const std::vector<std::string>& recommendations,
                                     std::optional<std::string> evidence, const std::string& source,
                                     const std::optional<std::string>& observed_at,
                                     std::optional<std::uint64_t> ingest_offset);
  // Hands the issues of `list_issues`, in its order and with its filtering, one at a time to
  // `visit` as one record reused from row to row (copy what must outlive the call). The lock is
  // held meanwhile, so `visit` must not call the store.
  Status for_each_issue(bool include_acknowledged, const std::function<void(const Issue&)>& visit);
  // As for_each_issue, with only the id, title, severity, occurrence count and source of each
  // issue read (every other field is left as a fresh Issue has it): what one line of a listing
  // shows. Reading and sorting the few columns costs a fraction of the whole rows.
  Status for_each_issue_heading(bool include_acknowledged, const std::function<void(const Issue&)>& visit);
  // Open issues whose source is not hidden, or with `include_acknowledged` every issue; by
  // severity, then occurrence count and last seen, descending.
  Result<std::vector<Issue>> list_issues(bool include_acknowledged);
  Result<std::optional<Issue>> get_issue(const std::string& id);
  Result<IssueCounts> open_issue_counts();
  Status mark_triage_pending(const std::string& id);
  Result<bool> acknowledge_issue(const std::string& id);
  Result<std::uint64_t> acknowledge_group(const std::string& group_key);
  Result<std::uint64_t> acknowledge_source(const std::string& path);
  Result<std::uint64_t> acknowledge_wifi_threshold_issues();
  Status reset_ingest_offset(const std::string& source);

  // ---- samples, bookmarks, cursors ----
  Status insert_sample(std::uint8_t score, const MetricsSample& metrics, std::uint64_t critical_count,
                       std::uint64_t warning_count);
  // The samples of the last `hours` hours, oldest first.
  Result<std::vector<ScoreSample>> score_timeline(std::int64_t hours);
  Result<std::optional<std::pair<std::string, std::int64_t>>> get_event_bookmark(const std::string& channel);
  Status set_event_bookmark(const std::string& channel, const std::string& bookmark, std::int64_t last_record_id);
  Result<std::optional<FileCursor>> get_file_cursor(const std::string& path);
  Status set_file_cursor(const std::string& path, std::int64_t offset, const std::optional<std::string>& fingerprint);
  // Every stored cursor with its path, in the table's order. A row that cannot be read as a
  // cursor (another program wrote other types) is left out: no path text can look it up either.
  Result<std::vector<std::pair<std::string, FileCursor>>> list_file_cursors();

  // ---- settings-list edits: read, edit, (acknowledge), save; each gives the saved settings ----
  Result<AppSettings> ignore_group(const std::string& group_key);
  Result<AppSettings> ignore_log_path(const std::string& path);
  Result<AppSettings> exclude_log_path(const std::string& path);
  Result<AppSettings> unignore_log_path(const std::string& path);
  Result<AppSettings> unexclude_log_path(const std::string& path);
  Result<AppSettings> toggle_favorite_group(const std::string& group_key);

  // Deletes samples and acknowledged issues older than the retention.
  Status prune(std::uint32_t retention_days);

  struct State;

private:
  explicit Store(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Appends the trimmed text unless it is blank or already listed (ASCII letter case ignored).
void add_unique_ignore_case(std::vector<std::string>& list, const std::string& text);
// Removes the first entry equal to the trimmed text, ASCII letter case ignored.
void remove_ignore_case(std::vector<std::string>& list, const std::string& text);

}  // namespace mervane_lib::store
