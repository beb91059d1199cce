#include "collectors/filelog/collector.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "collectors/filelog/file_findings.h"
#include "collectors/filelog/line_rules.h"
#include "collectors/filelog/log_walker.h"
#include "logfiles/log_labels.h"
#include "logging/log.h"
#include "platform/file_ops.h"
#include "platform/file_probe.h"
#include "platform/files.h"
#include "records/issue_source.h"

namespace mervane_lib::collectors::filelog {

namespace {

constexpr std::string_view kTarget = "mervane_lib::collectors::filelog";

constexpr const char* kReplacedWhileRead = "replaced while it was read";

// The names of one file, the watched ones first, in the order of the list.
struct FileGroup {
  // As the names told it when they were grouped; none for a name whose file could not be told,
  // which then stands alone.
  std::optional<platform::FileIdentity> identity;
  std::vector<FileName> names;
};

FileGroup* group_of(std::vector<FileGroup>& groups, const platform::FileIdentity& identity) {
  const auto same = std::find_if(groups.begin(), groups.end(), [&](const FileGroup& g) { return g.identity == identity; });
  return same == groups.end() ? nullptr : &*same;
}

// The listed texts (the listing has already left the excluded ones out) grouped by the file they
// name, in the order of each file's first text; a text listed twice is one name.
std::vector<FileGroup> group_by_file(const std::vector<std::string>& listed) {
  std::vector<FileGroup> groups;
  std::unordered_set<std::string_view> seen_texts;
  for (const std::string& path : listed) {
    if (!seen_texts.insert(path).second) continue;
    FileName name{path, true, false, std::nullopt};
    const auto identity = platform::file_identity(path);
    if (FileGroup* same = identity ? group_of(groups, *identity) : nullptr) {
      same->names.push_back(std::move(name));
      continue;
    }
    groups.push_back({identity, {std::move(name)}});
  }
  return groups;
}

// Adds to each group the stored cursors of texts no longer listed that name its file.
Status add_stored_names(std::vector<FileGroup>& groups, const std::vector<std::string>& listed,
                        const StoredCursorLister& stored) {
  if (!stored || groups.empty()) return ok_status();
  auto cursors = stored();
  if (!cursors) return std::move(cursors).error();
  const std::unordered_set<std::string_view> listed_texts(listed.begin(), listed.end());
  for (auto& [path, cursor] : *cursors) {
    if (listed_texts.contains(path)) continue;
    const auto identity = platform::file_identity(path);
    if (FileGroup* same = identity ? group_of(groups, *identity) : nullptr)
      same->names.push_back({std::move(path), false, false, std::move(cursor)});
  }
  return ok_status();
}

// Whether every name still names the file of the group: a name replaced meanwhile (a link moved
// to a new file) must not have its cursor set to this file's offset.
bool names_still_name(const FileGroup& group) {
  if (group.names.size() < 2 || !group.identity) return true;
  return std::all_of(group.names.begin(), group.names.end(),
                     [&](const FileName& n) { return platform::file_identity(n.path) == group.identity; });
}

// The batch of what was appended to the file since its cursors; nothing when the file is
// skipped or unchanged. `buffer` is the read buffer, reused between files.
std::optional<FileLogBatch> read_appended(const FileCursorReader& read_cursor, const PathHidden& hidden,
                                          FileGroup& group, playbooks::PlaybookSource playbooks,
                                          std::string& buffer) {
  std::vector<FileName>& names = group.names;
  const std::string& opened = names.front().path;
  auto file = platform::ReadOnlyFile::open(opened);
  if (!file) return log_file_skipped(opened, file.error()), std::nullopt;
  // The file read is the one the names were grouped by, not one that took a name's place since.
  if (group.identity && file->identity() != group.identity)
    return log_file_skipped(opened, Error(kReplacedWhileRead)), std::nullopt;
  auto size = file->size();
  if (!size) return log_file_skipped(opened, size.error()), std::nullopt;
  if (*size > kMaxLogFileBytes) return std::nullopt;

  auto binary = platform::next_bytes_hold_nul(*file, kBinaryProbeBytes);
  if (!binary) return log_file_skipped(opened, binary.error()), std::nullopt;
  if (*binary) return std::nullopt;

  std::size_t watched = 0;
  for (FileName& name : names) {
    if (!name.watched) continue;
    ++watched;
    auto stored = read_cursor(name.path);
    if (!stored) return log_file_skipped(opened, stored.error()), std::nullopt;
    name.cursor = std::move(*stored);
  }
  // Whether a name is hidden only matters where there is another to read the file under.
  if (watched > 1 && hidden)
    for (FileName& name : names) name.hidden = name.watched && hidden(name.path);
  const auto current = static_cast<std::int64_t>(*size);
  const FileReadPlan plan = plan_file_read(names, current);
  const std::string& reader = names[plan.reader].path;
  FileLogBatch batch{reader, {}, {}, {}};
  for (std::size_t i : plan.cleared) batch.cleared.push_back(names[i].path);

  std::int64_t end = current;
  if (plan.start == ReadStart::ReadOn) {
    if (Status s = file->seek(static_cast<std::uint64_t>(plan.from)); !s)
      return log_file_skipped(reader, s.error()), std::nullopt;
    const logfiles::LogLocationLabels labels = logfiles::log_location_labels(reader);
    // A CBS log is one under any of its names.
    const bool cbs = std::any_of(names.begin(), names.end(),
                                 [](const FileName& n) { return n.watched && is_cbs_log_path(n.path); });
    // The lines are looked at as the text is read, so it is never held whole.
    AppendedTextScan scan({reader, labels.group_label, labels.display_folder, logfiles::log_file_name(reader), cbs},
                          static_cast<std::uint64_t>(plan.from));
    buffer.resize(kReadBufferBytes);
    std::uint64_t read = 0;
    for (;;) {
      auto n = file->read(buffer.data(), buffer.size());
      if (!n) return log_file_skipped(reader, n.error()), std::nullopt;
      if (*n == 0) break;
      scan.feed(std::string_view(buffer.data(), *n));
      read += *n;
    }
    end = plan.from + static_cast<std::int64_t>(read);
    if (read > 0) batch.findings = scan.finish(playbooks);
  }
  batch.cursors = cursor_moves(names, plan, end);
  // A file that did not grow, under names that agree, leaves the stored cursors as they are:
  // rewriting the same rows would cost a disk sync per watched file on every pass.
  if (batch.cursors.empty() && batch.cleared.empty()) return std::nullopt;
  if (!names_still_name(group)) return log_file_skipped(reader, Error(kReplacedWhileRead)), std::nullopt;
  return batch;
}

}  // namespace

void log_file_skipped(const std::string& path, const Error& error) {
  logging::log_format(logging::Level::Debug, kTarget, "file log skip {}: {}", path, error.outermost());
}

std::vector<FileLogBatch> collect_file_log_findings(const FileCursorReader& read_cursor,
                                                    const std::vector<std::string>& watched,
                                                    const std::vector<std::string>& excluded,
                                                    playbooks::PlaybookSource playbooks,
                                                    const StoredCursorLister& stored, const PathHidden& hidden) {
  std::vector<FileLogBatch> out;
  std::size_t findings = 0;
  std::string buffer;
  const std::vector<std::string> listed = list_watched_log_files(watched, excluded);
  std::vector<FileGroup> groups = group_by_file(listed);
  if (Status known = add_stored_names(groups, listed, stored); !known) {
    for (const FileGroup& group : groups) log_file_skipped(group.names.front().path, known.error());
    return out;
  }
  for (FileGroup& group : groups) {
    if (findings > kStartFileWhileAtMost) break;
    auto batch = read_appended(read_cursor, hidden, group, playbooks, buffer);
    if (!batch) continue;
    findings += batch->findings.size();
    out.push_back(std::move(*batch));
  }
  return out;
}

}  // namespace mervane_lib::collectors::filelog
