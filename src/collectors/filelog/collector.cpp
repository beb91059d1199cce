#include "collectors/filelog/collector.h"

#include <algorithm>

#include "collectors/filelog/file_findings.h"
#include "collectors/filelog/line_rules.h"
#include "collectors/filelog/log_labels.h"
#include "collectors/filelog/log_walker.h"
#include "logging/log.h"
#include "platform/file_ops.h"
#include "playbooks/loader.h"
#include "settings/paths.h"

namespace mervane_lib::collectors::filelog {

namespace {

constexpr std::string_view kTarget = "mervane_lib::collectors::filelog";


void debug_skip(const std::string& path, const Error& error) {
  logging::log_format(logging::Level::Debug, kTarget, "file log skip {}: {}", path, error.outermost());
}

// The findings of what was appended to the file since its cursor; nothing when the file is
// only measured this pass or is skipped. `buffer` is the read buffer, reused between files.
std::optional<std::vector<rules::Finding>> read_appended(store::Store& store, const std::string& path,
                                                         const std::vector<std::string>& excluded,
                                                         std::string& buffer) {
  if (std::any_of(excluded.begin(), excluded.end(), [&](const std::string& e) { return path_is_under(path, e); }))
    return std::nullopt;
  auto file = platform::ReadOnlyFile::open(path);
  if (!file) return debug_skip(path, file.error()), std::nullopt;
  auto size = file->size();
  if (!size) return debug_skip(path, size.error()), std::nullopt;
  if (*size > kMaxLogFileBytes) return std::nullopt;

  char probe[kBinaryProbeBytes];
  auto probed = file->read(probe, sizeof probe);
  if (!probed) return debug_skip(path, probed.error()), std::nullopt;
  if (std::find(probe, probe + *probed, '\0') != probe + *probed) return std::nullopt;

  auto cursor = store.get_file_cursor(path);
  if (!cursor) return debug_skip(path, cursor.error()), std::nullopt;
  const auto current = static_cast<std::int64_t>(*size);
  if (!*cursor) {
    if (Status s = store.set_file_cursor(path, current, std::nullopt); !s) debug_skip(path, s.error());
    return std::nullopt;
  }
  const std::int64_t offset = (*cursor)->offset;
  if (offset > current) {
    // Rewritten or truncated. When the old offsets cannot be cleared, keep the cursor so the
    // next pass sees the truncation again; moving it would hide the new lines for good.
    if (Status reset = store.reset_ingest_offset("filelog:" + path); !reset) {
      debug_skip(path, reset.error());
      return std::nullopt;
    }
    if (Status s = store.set_file_cursor(path, current, std::nullopt); !s) debug_skip(path, s.error());
    return std::nullopt;
  }

  if (Status s = file->seek(static_cast<std::uint64_t>(offset)); !s) return debug_skip(path, s.error()), std::nullopt;
  const LogLocationLabels labels = log_location_labels(path);
  // The lines are looked at as the text is read, so it is never held whole; what they give
  // counts only once the cursor has moved past them.
  AppendedTextScan scan({path, labels.group_label, labels.display_folder, log_file_name(path), is_cbs_log_path(path)},
                        static_cast<std::uint64_t>(offset));
  buffer.resize(kReadBufferBytes);
  std::uint64_t read = 0;
  for (;;) {
    auto n = file->read(buffer.data(), buffer.size());
    if (!n) return debug_skip(path, n.error()), std::nullopt;
    if (*n == 0) break;
    scan.feed(std::string_view(buffer.data(), *n));
    read += *n;
  }
  const std::int64_t read_to = offset + static_cast<std::int64_t>(read);
  // A file that did not grow leaves its stored cursor as it is: rewriting the same row would
  // cost a disk sync per watched file on every pass.
  const bool unchanged = read_to == offset && !(*cursor)->fingerprint;
  if (Status s = unchanged ? ok_status() : store.set_file_cursor(path, read_to, std::nullopt); !s)
    return debug_skip(path, s.error()), std::nullopt;
  return scan.finish(playbooks::PLAYBOOKS);
}

}  // namespace

std::vector<rules::Finding> collect_file_log_findings(store::Store& store, const std::vector<std::string>& watched,
                                                      const std::vector<std::string>& excluded) {
  std::vector<rules::Finding> out;
  std::string buffer;
  for (const std::string& path : list_watched_log_files(watched, excluded)) {
    if (out.size() > kStartFileWhileAtMost) break;
    auto findings = read_appended(store, path, excluded, buffer);
    if (!findings) continue;
    for (auto& f : *findings) out.push_back(std::move(f));
  }
  return out;
}

}  // namespace mervane_lib::collectors::filelog
