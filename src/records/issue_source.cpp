/*
 * Builds stored issue sources from their prefixes, reads the path back out of a file-log source,
 * and maps any source to its group key.
 */
#include "records/issue_source.h"

#include "base/text.h"

namespace mervane_lib {

std::string event_log_source(std::string_view channel) {
  std::string out(kEventLogSourcePrefix);
  out += channel;
  return out;
}

std::string file_log_source(std::string_view path) {
  std::string out(kFileLogSourcePrefix);
  out += path;
  return out;
}

std::optional<std::string_view> file_log_source_path(std::string_view source) {
  if (!source.starts_with(kFileLogSourcePrefix)) return std::nullopt;
  return source.substr(kFileLogSourcePrefix.size());
}

std::string group_key_for_source(std::string_view source) {
  if (const auto path = file_log_source_path(source)) {
    const std::size_t sep = path->find_last_of("/\\");
    // The group is the path's folder: the text before its last slash or backslash, passed through
    // ascii_lower. A path with neither separator is used whole.
    return "log:" + ascii_lower(sep == std::string_view::npos ? *path : path->substr(0, sep));
  }
  // Keeps the whole source, prefix included, so "eventlog:System" gives "event:eventlog:System".
  if (source.starts_with(kEventLogSourcePrefix)) return "event:" + std::string(source);
  if (source == "threshold") return "live";
  return "other:" + std::string(source);
}

}  // namespace mervane_lib
