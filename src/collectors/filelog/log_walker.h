#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mervane_lib::collectors::filelog {

inline constexpr unsigned kMaxLogFolderDepth = 4;          // the watched folder itself is depth 0
inline constexpr std::size_t kMaxListedLogFiles = 200;
inline constexpr std::uint64_t kMaxLogFileBytes = 33'554'432;  // 32 MiB; larger files inside folders are left out

// The log files of the watched files and folders, in the order found, at most 200 (the same file
// may appear twice). Excluded locations, links, skipped folder names ("tmp", "cache", ...) and
// files that do not look like logs are left out; directly watched files are always taken.
std::vector<std::string> list_watched_log_files(const std::vector<std::string>& watched,
                                                const std::vector<std::string>& excluded);

// Adds the log files found under a folder (recursively, in the file system's order) to `files`.
void walk_log_folder(const std::string& folder, unsigned depth, std::vector<std::string>& files,
                     const std::vector<std::string>& excluded);

// Appends one path to the list being built.
void push_log_file(std::vector<std::string>& files, std::string path);

// Whether a file name (ASCII letter case ignored) is that of a log file: "messages", "*.log",
// "*.log.0", or a ".txt" or ".out" name that mentions "log".
bool is_log_file_name(std::string_view name);

}  // namespace mervane_lib::collectors::filelog
