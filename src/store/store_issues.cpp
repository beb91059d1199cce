#include <limits>

#include <nlohmann/json.hpp>

#include "base/json_parse.h"
#include "base/text.h"
#include "logging/log.h"
#include "platform/datetime.h"
#include "records/json_writer.h"
#include "records/issue_source.h"
#include "settings/paths.h"
#include "store/store_state.h"
#include "store/uuid.h"

namespace mervane_lib::store {

namespace {

#define MERVANE_ISSUE_COLUMNS                                                                                       \
  "id, fingerprint, title, summary, severity, category, occurrence_count, first_seen, last_seen, acknowledged, " \
  "recommendations_json, evidence, source, COALESCE(triage_status, 'none'), triage_summary, triaged_at, "        \
  "triage_cost_usd, triage_detail"

constexpr const char* kSeverityOrder =
    " ORDER BY CASE severity WHEN 'critical' THEN 3 WHEN 'warning' THEN 2 ELSE 1 END DESC, occurrence_count DESC, "
    "last_seen DESC";

// The common shape, an array of strings without escapes, read directly into `out` (whose
// strings are reused); false for anything else.
bool parse_simple_string_array(std::string_view json, std::vector<std::string>& out) {
  std::size_t count = 0;
  std::size_t i = 0;
  auto skip = [&] {
    while (i < json.size() && (json[i] == ' ' || json[i] == '\n' || json[i] == '\t' || json[i] == '\r')) ++i;
  };
  auto done = [&] {
    skip();
    if (i != json.size()) return false;
    out.resize(count);
    return true;
  };
  skip();
  if (i >= json.size() || json[i++] != '[') return false;
  skip();
  if (i < json.size() && json[i] == ']') {
    ++i;
    return done();
  }
  while (true) {
    skip();
    if (i >= json.size() || json[i++] != '"') return false;
    const std::size_t end = json.find_first_of("\"\\", i);
    if (end == std::string_view::npos || json[end] != '"') return false;
    const std::string_view text = json.substr(i, end - i);
    for (char c : text)
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80) return false;
    if (count < out.size()) out[count].assign(text);
    else out.emplace_back(text);
    ++count;
    i = end + 1;
    skip();
    if (i >= json.size()) return false;
    if (json[i] == ',') {
      ++i;
      continue;
    }
    if (json[i++] != ']') return false;
    return done();
  }
}

void parse_recommendations(std::string_view json, std::vector<std::string>& out) {
  if (parse_simple_string_array(json, out)) return;
  out.clear();
  const auto parsed = parse_json_bounded(json);
  if (!parsed.ok() || !parsed->is_array()) return;
  for (const auto& item : *parsed) {
    if (!item.is_string()) {
      out.clear();
      return;
    }
    out.push_back(item.get<std::string>());
  }
}

std::string recommendations_json(const std::vector<std::string>& recommendations) {
  JsonWriter out(false);
  out.string_array(recommendations);
  return std::move(out).text();
}

void assign_optional_text(std::optional<std::string_view> text, std::optional<std::string>& out) {
  if (!text) out.reset();
  else if (out) out->assign(*text);
  else out.emplace(*text);
}

// Fills every field of `issue` from the row, reusing the storage its strings already hold. A
// column of the wrong type fails the row.
Status row_to_issue(const Statement& s, Issue& issue) {
  RowReader row(s);
  parse_recommendations(row.get<std::string_view>(10), issue.recommendations);
  issue.id.assign(row.get<std::string_view>(0));
  issue.fingerprint.assign(row.get<std::string_view>(1));
  issue.title.assign(row.get<std::string_view>(2));
  issue.summary.assign(row.get<std::string_view>(3));
  issue.severity = parse_severity(row.get<std::string_view>(4));
  issue.category = parse_category(row.get<std::string_view>(5));
  issue.occurrence_count = static_cast<std::uint64_t>(row.get<std::int64_t>(6));
  issue.first_seen.assign(row.get<std::string_view>(7));
  issue.last_seen.assign(row.get<std::string_view>(8));
  issue.acknowledged = row.get<std::int64_t>(9) != 0;
  assign_optional_text(row.get<std::optional<std::string_view>>(11), issue.evidence);
  issue.source.assign(row.get<std::string_view>(12));
  // The status column is read through COALESCE, so only a value of another type is left to
  // stand in for; it reads as the default status.
  auto status = s.get<std::string_view>(13);
  issue.triage_status.assign(status ? *status : std::string_view("none"));
  assign_optional_text(row.get<std::optional<std::string_view>>(14), issue.triage_summary);
  assign_optional_text(row.get<std::optional<std::string_view>>(15), issue.triaged_at);
  // The cost and the detail are the tray application's; one it wrote in another type reads as none.
  auto cost = s.get<std::optional<double>>(16);
  issue.triage_cost_usd = cost ? *cost : std::nullopt;
  auto detail = s.get<std::optional<std::string_view>>(17);
  assign_optional_text(detail ? *detail : std::nullopt, issue.triage_detail);
  return std::move(row).status();
}

// The fields of a listing line, and the source that may hide it.
#define MERVANE_ISSUE_HEADING_COLUMNS "id, title, severity, occurrence_count, source"

Status row_to_heading(const Statement& s, Issue& issue) {
  RowReader row(s);
  issue.id.assign(row.get<std::string_view>(0));
  issue.title.assign(row.get<std::string_view>(1));
  issue.severity = parse_severity(row.get<std::string_view>(2));
  issue.occurrence_count = static_cast<std::uint64_t>(row.get<std::int64_t>(3));
  issue.source.assign(row.get<std::string_view>(4));
  return std::move(row).status();
}

// The statement that gives `columns` of the listed rows in the listing's order.
std::string listing_query(const char* columns, bool include_acknowledged) {
  return std::string("SELECT ") + columns + " FROM issues" + (include_acknowledged ? "" : " WHERE acknowledged = 0") +
         kSeverityOrder;
}

// The issues of a listing, in its order and without the hidden ones unless acknowledged ones
// are asked for too; each row is read by `read` into one reused record.
Status visit_listed_issues(Store& store, Store::State& state, bool include_acknowledged, const char* columns,
                           Status (*read)(const Statement&, Issue&), const std::function<void(const Issue&)>& visit) {
  auto loaded = store.load_settings();
  const AppSettings settings = loaded ? std::move(*loaded) : AppSettings::defaults();
  std::lock_guard lock(state.mutex);
  auto stmt = state.db.prepare(listing_query(columns, include_acknowledged));
  if (!stmt) return std::move(stmt).error();
  Issue issue;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::move(row).error();
    if (!*row) return ok_status();
    if (Status read_row = read(*stmt, issue); !read_row) return read_row;
    if (!include_acknowledged && is_source_hidden(issue.source, settings)) continue;
    visit(issue);
  }
}

// An evidence text this long (in characters) is not sorted with its row.
constexpr std::int64_t kLargeEvidence = 1 << 20;

// Whether some issue holds a large evidence text (a long log line, say).
bool has_large_evidence(Store::State& state) {
  std::lock_guard lock(state.mutex);
  auto stmt = state.db.prepare("SELECT EXISTS (SELECT 1 FROM issues WHERE length(evidence) > ?1)");
  if (!stmt || !stmt->bind(1, kLargeEvidence)) return true;  // the careful way then
  auto row = stmt->step();
  if (!row || !*row) return true;
  auto exists = stmt->get<std::int64_t>(0);
  return !exists || *exists != 0;
}

// The whole rows of a listing when one of them is large. Sorting them would copy every row,
// the large text with it, into the database's sorter and out again: the row ids alone are
// sorted, and each row is then read by its id and let go before the next (slower for many
// rows). Both steps read one snapshot of the table.
Status visit_listed_rows(Store& store, Store::State& state, bool include_acknowledged,
                         const std::function<void(const Issue&)>& visit) {
  auto loaded = store.load_settings();
  const AppSettings settings = loaded ? std::move(*loaded) : AppSettings::defaults();
  std::lock_guard lock(state.mutex);
  Database& db = state.db;
  if (Status begun = db.execute_batch("SAVEPOINT listing"); !begun) return begun;
  auto body = [&]() -> Status {
    std::vector<std::int64_t> order;
    {
      auto ids = db.prepare(listing_query("rowid", include_acknowledged));
      if (!ids) return std::move(ids).error();
      while (true) {
        auto row = ids->step();
        if (!row) return std::move(row).error();
        if (!*row) break;
        auto id = ids->get<std::int64_t>(0);
        if (!id) return std::move(id).error();
        order.push_back(*id);
      }
    }
    auto stmt = db.prepare("SELECT " MERVANE_ISSUE_COLUMNS " FROM issues WHERE rowid = ?1");
    if (!stmt) return std::move(stmt).error();
    Issue issue;
    for (const std::int64_t id : order) {
      stmt->reset();
      if (Status bound = stmt->bind(1, id); !bound) return bound;
      auto row = stmt->step();
      if (!row) return std::move(row).error();
      if (!*row) continue;
      if (Status read = row_to_issue(*stmt, issue); !read) return read;
      stmt->reset();  // the database's copy of the row goes before the record is used
      if (!include_acknowledged && is_source_hidden(issue.source, settings)) continue;
      visit(issue);
    }
    return ok_status();
  };
  Status done = body();
  Status ended = db.execute_batch("RELEASE listing");
  if (done && !ended) return ended;
  return done;
}

// The ids of the open issues whose source passes the test.
template <typename Keep>
Result<std::vector<std::string>> open_issue_ids(Store::State& state, Keep keep) {
  std::lock_guard lock(state.mutex);
  auto stmt = state.db.prepare("SELECT id, source FROM issues WHERE acknowledged = 0");
  if (!stmt) return std::move(stmt).error();
  std::vector<std::string> ids;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::move(row).error();
    if (!*row) return ids;
    RowReader columns(*stmt);
    auto id = columns.get<std::string>(0);
    const bool kept = keep(columns.get<std::string>(1));
    if (Status read = std::move(columns).status(); !read) return std::move(read).error();
    if (kept) ids.push_back(std::move(id));
  }
}

// The count column is a signed 64-bit integer: a count stops at the largest value it holds, so
// that it never reads back negative. A stored count beyond it (written as a negative number)
// stands at the top too.
constexpr std::uint64_t kMaxOccurrenceCount = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

std::uint64_t one_more_occurrence(std::uint64_t count) {
  return count < kMaxOccurrenceCount ? count + 1 : kMaxOccurrenceCount;
}

Status bind_offset(Statement& stmt, int index, std::optional<std::uint64_t> offset) {
  if (!offset) return stmt.bind_null(index);
  return stmt.bind(index, static_cast<std::int64_t>(*offset));
}

// A text bound without the library's copy of it (see Statement::bind_borrowed).
struct Borrowed {
  const std::optional<std::string>& text;
};

Status bind_one(Statement& stmt, int index, Borrowed value) { return stmt.bind_borrowed(index, value.text); }
Status bind_one(Statement& stmt, int index, std::optional<std::uint64_t> offset) {
  return bind_offset(stmt, index, offset);
}
template <typename T>
Status bind_one(Statement& stmt, int index, const T& value) {
  return stmt.bind(index, value);
}

// Binds the values to ?1, ?2, ... in order. Every one is bound; the first failure is the result.
template <typename... Values>
Status bind_in_order(Statement& stmt, const Values&... values) {
  Status result = ok_status();
  int index = 0;
  auto one = [&](const auto& value) {
    Status bound = bind_one(stmt, ++index, value);
    if (result.ok() && !bound.ok()) result = bound;
  };
  (one(values), ...);
  return result;
}

}  // namespace

Result<UpsertOutcome> Store::upsert_issue(const std::string& fingerprint, const std::string& title,
                                          const std::string& summary, Severity severity, Category category,
                                          const std::vector<std::string>& recommendations,
                                          std::optional<std::string> evidence, const std::string& source,
                                          const std::optional<std::string>& observed_at,
                                          std::optional<std::uint64_t> ingest_offset) {
  const std::string now = platform::now_rfc3339_utc();
  std::string observed = now;
  if (observed_at) {
    const std::string_view trimmed = trim_whitespace(*observed_at);
    if (!trimmed.empty()) observed = std::string(trimmed);
  }
  const std::string recs = recommendations_json(recommendations);
  const std::string severity_word(severity_name(severity));
  const std::string category_word(category_name(category));

  UpsertOutcome outcome;
  Issue& issue = outcome.issue;
  issue.fingerprint = fingerprint;
  issue.title = title;
  issue.summary = summary;
  issue.severity = severity;
  issue.category = category;
  issue.recommendations = recommendations;
  // The outcome keeps the evidence, and the statements read it from there: a large text is held
  // once (a caller with no further use for it hands it over).
  issue.evidence = std::move(evidence);
  issue.source = source;

  Database& db = state_->db;
  // The lookup and the write form one transaction, so that another process recording the same
  // fingerprint at the same moment can neither lose an occurrence nor collide on the insert.
  auto body = [&]() -> Status {
    auto lookup = db.prepare(
        "SELECT id, occurrence_count, first_seen, last_seen, acknowledged, last_ingest_offset, source FROM issues "
        "WHERE fingerprint = ?1");
    if (!lookup) return std::move(lookup).error();
    if (auto b = lookup->bind(1, fingerprint); !b) return b;
    auto found = lookup->step();
    if (!found) return std::move(found).error();
    if (!*found) {
      issue.id = new_uuid_v4();
      issue.occurrence_count = 1;
      issue.first_seen = issue.last_seen = observed;
      outcome.is_new = true;
      auto insert = db.prepare(
          "INSERT INTO issues (id, fingerprint, title, summary, severity, category, occurrence_count, first_seen, "
          "last_seen, acknowledged, recommendations_json, evidence, source, last_ingest_offset) VALUES "
          "(?1,?2,?3,?4,?5,?6,1,?7,?7,0,?8,?9,?10,?11)");
      if (!insert) return std::move(insert).error();
      if (Status b = bind_in_order(*insert, issue.id, fingerprint, title, summary, severity_word, category_word,
                                   observed, recs, Borrowed{issue.evidence}, source, ingest_offset);
          !b)
        return b;
      return insert->run();
    }
    RowReader row(*lookup);
    issue.id = row.get<std::string>(0);
    const auto stored_count = static_cast<std::uint64_t>(row.get<std::int64_t>(1));
    const auto stored_first = row.get<std::string>(2);
    const auto stored_last = row.get<std::string>(3);
    const bool stored_ack = row.get<std::int64_t>(4) != 0;
    const auto offset_column = row.get<std::optional<std::int64_t>>(5);
    if (Status read = std::move(row).status(); !read) return read;
    // A stored source that is not text (another program wrote it) matches no occurrence's source.
    const auto stored_source = lookup->get<std::string_view>(6);
    const bool same_source = stored_source && *stored_source == source;
    const std::optional<std::uint64_t> stored_offset =
        offset_column ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*offset_column)) : std::nullopt;
    // The stored offset is a place in the file of the stored source: files of the same name in
    // other folders share the fingerprint, and their lines are never the ones already counted.
    if (ingest_offset && stored_offset && *ingest_offset <= *stored_offset && same_source) {
      // A line already counted (the file was read again from an earlier point).
      issue.occurrence_count = stored_count;
      issue.first_seen = stored_first;
      issue.last_seen = stored_last;
      issue.acknowledged = stored_ack;
      return ok_status();
    }
    issue.occurrence_count = one_more_occurrence(stored_count);
    issue.first_seen = std::min(stored_first, observed);
    issue.last_seen = std::max(stored_last, observed);
    issue.acknowledged = false;
    auto update = db.prepare(
        "UPDATE issues SET title=?1, summary=?2, severity=?3, category=?4, occurrence_count=?5, first_seen=?6, "
        "last_seen=?7, recommendations_json=?8, evidence=COALESCE(?9, evidence), source=?10, acknowledged=0, "
        "last_ingest_offset=COALESCE(?11, last_ingest_offset) WHERE fingerprint=?12");
    if (!update) return std::move(update).error();
    if (Status b = bind_in_order(*update, title, summary, severity_word, category_word,
                                 static_cast<std::int64_t>(issue.occurrence_count), issue.first_seen, issue.last_seen,
                                 recs, Borrowed{issue.evidence}, source, ingest_offset, fingerprint);
        !b)
      return b;
    return update->run();
  };
  if (Status written = write_transaction(body); !written) return std::move(written).error();
  return outcome;
}

Status Store::for_each_issue(bool include_acknowledged, const std::function<void(const Issue&)>& visit) {
  if (has_large_evidence(*state_)) return visit_listed_rows(*this, *state_, include_acknowledged, visit);
  return visit_listed_issues(*this, *state_, include_acknowledged, MERVANE_ISSUE_COLUMNS, row_to_issue, visit);
}

Status Store::for_each_issue_heading(bool include_acknowledged, const std::function<void(const Issue&)>& visit) {
  return visit_listed_issues(*this, *state_, include_acknowledged, MERVANE_ISSUE_HEADING_COLUMNS, row_to_heading,
                             visit);
}

Result<std::vector<Issue>> Store::list_issues(bool include_acknowledged) {
  std::vector<Issue> issues;
  auto read = for_each_issue(include_acknowledged, [&](const Issue& issue) { issues.push_back(issue); });
  if (!read) return std::move(read).error();
  return issues;
}

Result<std::optional<Issue>> Store::get_issue(const std::string& id) {
  std::lock_guard lock(state_->mutex);
  auto stmt = state_->db.prepare("SELECT " MERVANE_ISSUE_COLUMNS " FROM issues WHERE id = ?1");
  if (!stmt) return std::move(stmt).error();
  if (auto b = stmt->bind(1, id); !b) return std::move(b).error();
  auto row = stmt->step();
  if (!row) return std::move(row).error();
  if (!*row) return std::optional<Issue>();
  std::optional<Issue> issue(std::in_place);
  if (Status read = row_to_issue(*stmt, *issue); !read) return std::move(read).error();
  return issue;
}

Result<IssueCounts> Store::open_issue_counts() {
  auto loaded = load_settings();
  const AppSettings settings = loaded ? std::move(*loaded) : AppSettings::defaults();
  std::lock_guard lock(state_->mutex);
  auto stmt =
      state_->db.prepare("SELECT severity, source, COALESCE(triage_status, 'none') FROM issues WHERE acknowledged = 0");
  if (!stmt) return std::move(stmt).error();
  IssueCounts counts;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::move(row).error();
    if (!*row) return counts;
    RowReader columns(*stmt);
    const auto severity = columns.get<std::string_view>(0);
    const auto source = columns.get<std::string_view>(1);
    const auto triage = columns.get<std::string_view>(2);
    if (Status read = std::move(columns).status(); !read) return std::move(read).error();
    if (is_source_hidden(source, settings)) continue;
    if (triage == "dismiss") {
      ++counts.info;
      continue;
    }
    switch (parse_severity(severity)) {
      case Severity::critical: ++counts.critical; break;
      case Severity::warning: ++counts.warning; break;
      case Severity::info: ++counts.info; break;
    }
  }
}

Status Store::mark_triage_pending(const std::string& id) {
  std::lock_guard lock(state_->mutex);
  auto done = run_changes(state_->db,
                          "UPDATE issues SET triage_status = 'pending' WHERE id = ?1 AND COALESCE(triage_status, "
                          "'none') IN ('none', 'pending')",
                          id);
  if (!done) return std::move(done).error();
  return ok_status();
}

Result<bool> Store::acknowledge_issue(const std::string& id) {
  Result<std::uint64_t> changed = [&] {
    std::lock_guard lock(state_->mutex);
    return run_changes(state_->db, "UPDATE issues SET acknowledged = 1 WHERE id = ?1", id);
  }();
  if (!changed) return std::move(changed).error();
  if (*changed == 0) return false;
  logging::debug(kLogTarget, "issue acknowledged in store", {{"id", id}});
  return true;
}

namespace {

Result<std::uint64_t> acknowledge_all(Store& store, const std::vector<std::string>& ids) {
  std::uint64_t count = 0;
  for (const auto& id : ids) {
    auto changed = store.acknowledge_issue(id);
    if (!changed) return std::move(changed).error();
    if (*changed) ++count;
  }
  return count;
}

}  // namespace

Result<std::uint64_t> Store::acknowledge_group(const std::string& group_key) {
  auto ids = open_issue_ids(*state_, [&](const std::string& source) {
    return equals_ignore_ascii_case(group_key_for_source(source), group_key);
  });
  if (!ids) return std::move(ids).error();
  return acknowledge_all(*this, *ids);
}

Result<std::uint64_t> Store::acknowledge_source(const std::string& path) {
  const std::string target = expand_user_path(path);
  auto ids = open_issue_ids(*state_, [&](const std::string& source) {
    const auto file = file_log_source_path(source);
    if (!file) return false;
    return equals_ignore_ascii_case(expand_user_path(*file), target) || path_is_under(*file, target);
  });
  if (!ids) return std::move(ids).error();
  return acknowledge_all(*this, *ids);
}

Result<std::uint64_t> Store::acknowledge_wifi_threshold_issues() {
  std::lock_guard lock(state_->mutex);
  return run_changes(state_->db,
                     "UPDATE issues SET acknowledged = 1 WHERE acknowledged = 0 AND source = 'threshold' AND "
                     "fingerprint IN ('threshold:wifi', 'threshold:wifi_disconnect')");
}

Status Store::reset_ingest_offset(const std::string& source) {
  std::lock_guard lock(state_->mutex);
  auto done = run_changes(state_->db, "UPDATE issues SET last_ingest_offset = NULL WHERE source = ?1", source);
  if (!done) return std::move(done).error();
  return ok_status();
}

}  // namespace mervane_lib::store
