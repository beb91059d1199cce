/*
 * Records one health sample per call and reads or prunes samples by age. Times are stored as RFC
 * 3339 UTC text and compared as text, so each age bound is first turned into such a text by
 * time_before_now. Its empty result means no stored time is older, and its missing result means
 * the bound lies past any writable time; score_timeline and prune handle both cases before
 * querying.
 */
#include <limits>

#include "logging/log.h"
#include "platform/datetime.h"
#include "store/store_state.h"

namespace mervane_lib::store {

namespace {

// RFC 3339 bounds of the years the time text can be written for.
constexpr std::int64_t kEarliestSeconds = -62167219200;  // 0000-01-01T00:00:00Z
constexpr std::int64_t kLatestSeconds = 253402300799;    // 9999-12-31T23:59:59Z

// now - seconds_back as text: "" when it lies before the earliest writable time (so every
// stored time is later), nothing when it lies after the latest one.
std::optional<std::string> time_before_now(std::int64_t amount, std::int64_t unit_seconds) {
  const platform::Instant now = platform::now_utc();
  // The largest amount whose product with unit_seconds fits in 64 bits; for hours it is about
  // 2.56e15, so a larger amount is settled before the multiplication could overflow.
  const std::int64_t limit = std::numeric_limits<std::int64_t>::max() / unit_seconds;
  if (amount > limit) return std::string();
  if (amount < -limit) return std::nullopt;
  const std::int64_t delta = amount * unit_seconds;
  // For example, amount 2 at 3600 gives delta 7200, which passes both checks, so the start is two
  // hours before now.
  if (delta > now.seconds - kEarliestSeconds) return std::string();
  // Only a large negative amount lands here, since it pushes the start into the future.
  if (delta < now.seconds - kLatestSeconds) return std::nullopt;
  platform::Instant start = now;
  start.seconds -= delta;
  return platform::format_rfc3339_utc(start).str();
}

}  // namespace

Status Store::insert_sample(std::uint8_t score, const MetricsSample& metrics, std::uint64_t critical_count,
                            std::uint64_t warning_count) {
  std::lock_guard lock(state_->mutex);
  const std::string now = platform::now_rfc3339_utc();
  auto stmt = state_->db.prepare(
      "INSERT INTO samples (timestamp, score, cpu, memory, disk_free, wifi, critical_count, warning_count) VALUES "
      "(?1,?2,?3,?4,?5,?6,?7,?8)");
  if (!stmt) return std::move(stmt).error();
  Status bound = ok_status();
  // Braced-list elements are evaluated in order, so all eight binds run and bound keeps the first
  // failure; an absent wifi reading is bound as NULL.
  for (auto b : {stmt->bind(1, now), stmt->bind(2, std::int64_t{score}),
                 stmt->bind(3, static_cast<double>(metrics.cpu_percent)),
                 stmt->bind(4, static_cast<double>(metrics.memory_percent)),
                 stmt->bind(5, static_cast<double>(metrics.disk_free_percent)),
                 metrics.wifi_signal_percent ? stmt->bind(6, static_cast<double>(*metrics.wifi_signal_percent))
                                             : stmt->bind_null(6),
                 stmt->bind(7, static_cast<std::int64_t>(critical_count)),
                 stmt->bind(8, static_cast<std::int64_t>(warning_count))})
    if (bound.ok() && !b.ok()) bound = b;
  if (!bound) return bound;
  return stmt->run();
}

Result<std::vector<ScoreSample>> Store::score_timeline(std::int64_t hours) {
  const auto start = time_before_now(hours, 3600);
  // A start past the latest writable time leaves no sample in range, so the database is not
  // queried.
  if (!start) return std::vector<ScoreSample>();
  std::lock_guard lock(state_->mutex);
  auto stmt = state_->db.prepare(
      "SELECT timestamp, score, critical_count, warning_count FROM samples WHERE timestamp >= ?1 ORDER BY timestamp "
      "ASC");
  if (!stmt) return std::move(stmt).error();
  if (auto b = stmt->bind(1, *start); !b) return std::move(b).error();
  std::vector<ScoreSample> samples;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::move(row).error();
    if (!*row) return samples;
    RowReader columns(*stmt);
    ScoreSample sample{columns.get<std::string>(0), static_cast<std::uint8_t>(columns.get<std::int64_t>(1)),
                       static_cast<std::uint64_t>(columns.get<std::int64_t>(2)),
                       static_cast<std::uint64_t>(columns.get<std::int64_t>(3))};
    // An unreadable row fails the whole timeline rather than being skipped.
    if (Status read = std::move(columns).status(); !read) return std::move(read).error();
    samples.push_back(std::move(sample));
  }
}

// Removes samples older than the cutoff and acknowledged issues last seen before it;
// unacknowledged issues stay whatever their age. This method opens no transaction, so outside one,
// a failed issue delete leaves the sample deletions in place.
Status Store::prune(std::uint32_t retention_days) {
  // For 30 days the cutoff is now minus 2592000 seconds. A uint32 count is never negative, so the
  // missing result cannot occur here.
  const auto cutoff = time_before_now(retention_days, platform::kSecondsPerDay);
  // A cutoff before the earliest writable time: nothing is that old.
  if (!cutoff || cutoff->empty()) return ok_status();
  std::uint64_t samples = 0, issues = 0;
  {
    std::lock_guard lock(state_->mutex);
    auto s = run_changes(state_->db, "DELETE FROM samples WHERE timestamp < ?1", *cutoff);
    if (!s) return std::move(s).error();
    samples = *s;
    auto i = run_changes(state_->db, "DELETE FROM issues WHERE acknowledged = 1 AND last_seen < ?1", *cutoff);
    if (!i) return std::move(i).error();
    issues = *i;
  }
  if (samples > 0 || issues > 0)
    logging::debug(kLogTarget, "pruned old records",
                   {{"samples", samples}, {"issues", issues}, {"retention_days", retention_days}});
  return ok_status();
}

}  // namespace mervane_lib::store
