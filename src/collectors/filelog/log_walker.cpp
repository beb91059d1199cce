/*
 * Builds the list of log files to read from the watched paths. list_watched_log_files expands each
 * watched entry, takes a plain file directly and hands a folder to walk_log_folder, which recurses
 * depth first through directory listings. Every step checks the one `files` vector against
 * kMaxListedLogFiles, so once it is full the walk stops at any depth. Exclusions are tested at
 * each folder and entry, links are never followed, and folders with a skipped name are not
 * entered.
 */
#include "collectors/filelog/log_walker.h"

#include <array>

#include "base/text.h"
#include "base/utf8.h"
#include "logging/log.h"
#include "platform/files.h"
#include "settings/paths.h"

namespace mervane_lib::collectors::filelog {

namespace {

// Compared with the ASCII-lower-cased name, so "Cache" and "NODE_MODULES" are skipped too.
constexpr std::array<std::string_view, 6> kSkippedFolderNames = {"tmp",   "temp",   ".git",
                                                                 "cache", "caches", "node_modules"};

bool is_excluded(std::string_view path, const std::vector<std::string>& excluded) {
  for (const std::string& e : excluded)
    if (path_is_under(path, e)) return true;
  return false;
}

bool is_skipped_folder_name(const platform::DirEntry& entry) {
  // A name that is not UTF-8 never matches the list, so such a folder is walked.
  if (!entry.name_is_utf8) return false;
  const std::string lower = ascii_lower(entry.name);
  for (std::string_view skipped : kSkippedFolderNames)
    if (lower == skipped) return true;
  return false;
}

constexpr std::string_view kTarget = "mervane_lib::collectors::filelog";

void log_skip_dir(const std::string& folder, const Error& error) {
  logging::log_format(logging::Level::Debug, kTarget, "skip dir {}: {}", utf8_lossy(folder), error.to_string());
}

}  // namespace

bool is_log_file_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  const std::string_view n = lower;
  if (n == "messages" || n.ends_with(".log") || n.ends_with(".log.0")) return true;
  const std::size_t dot = n.rfind('.');
  // A name whose only dot is its first byte, like ".txt", has no extension here.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = n.substr(dot + 1);
  if (extension == "log") return true;
  // Example: "build_log.out" and "syslog.txt" are taken; "notes.txt" is not.
  return (extension == "txt" || extension == "out") && n.find("log") != std::string_view::npos;
}

void push_log_file(std::vector<std::string>& files, std::string path) { files.push_back(std::move(path)); }

void walk_log_folder(const std::string& folder, unsigned depth, std::vector<std::string>& files,
                     const std::vector<std::string>& excluded) {
  // Depth is 0 at the watched folder, so folders up to four levels below it are listed.
  if (depth > kMaxLogFolderDepth || files.size() >= kMaxListedLogFiles) return;
  // Exclusions are tested on the lossy UTF-8 form of the path, so bytes that are not UTF-8 are
  // compared in their replaced form.
  if (is_excluded(utf8_lossy(folder), excluded)) return;
  auto entries = platform::list_directory(folder);
  // A folder that cannot be listed is logged at debug level and skipped, and the walk goes on with
  // its siblings.
  if (!entries) {
    log_skip_dir(folder, entries.error());
    return;
  }
  for (const platform::DirEntry& entry : *entries) {
    // Checked for each entry as well as on entry, since a recursive call may have filled the list.
    if (files.size() >= kMaxListedLogFiles) return;
    // Links are never followed, to files or folders alike, which also keeps the walk from looping.
    if (entry.kind == platform::EntryKind::Link) continue;
    std::string path = join_path(folder, entry.name);
    if (is_excluded(utf8_lossy(path), excluded)) continue;
    if (entry.kind == platform::EntryKind::Directory) {
      if (!is_skipped_folder_name(entry)) walk_log_folder(path, depth + 1, files, excluded);
    } else if (entry.kind == platform::EntryKind::File) {
      if (!entry.name_is_utf8 || !is_log_file_name(entry.name)) continue;
      // A size that cannot be read does not leave the file out: the reader checks again.
      const auto size = platform::file_size(path);
      if (size && *size > kMaxLogFileBytes) continue;
      push_log_file(files, std::move(path));
    }
  }
}

std::vector<std::string> list_watched_log_files(const std::vector<std::string>& watched,
                                                const std::vector<std::string>& excluded) {
  std::vector<std::string> files;
  for (const std::string& entry : watched) {
    std::string path = expand_user_path(entry);
    // Excluded paths are dropped before anything is looked up on disk.
    if (is_excluded(path, excluded)) continue;
    switch (platform::path_kind(path)) {
      case platform::PathKind::Directory: walk_log_folder(path, 0, files, excluded); break;
      case platform::PathKind::File:
        // A directly watched file is taken whatever its name or size, but only while the list is
        // under the cap.
        if (files.size() < kMaxListedLogFiles) push_log_file(files, std::move(path));
        break;
      // Paths that do not exist or are neither file nor folder are passed over silently.
      default: break;
    }
  }
  return files;
}

}  // namespace mervane_lib::collectors::filelog
