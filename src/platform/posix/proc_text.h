#pragma once

// Parsers of the text files under /proc that the system-information, Wi-Fi and tray-process
// facilities read. Pure functions on the file contents, so they can be checked on captured text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervane_lib::platform::proc {

// Aggregate CPU time from the "cpu " line of /proc/stat, in clock ticks.
struct CpuTimes {
  std::uint64_t total = 0;  // every state except guest time (already inside user time)
  std::uint64_t idle = 0;   // idle plus I/O wait
  unsigned cpu_count = 0;   // the number of "cpuN" lines
};
std::optional<CpuTimes> parse_stat_cpu(std::string_view stat_text);

// MemTotal and MemAvailable of /proc/meminfo in bytes. Kernels without MemAvailable give
// MemFree instead; absent values read as 0.
struct MemInfo {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
};
MemInfo parse_meminfo(std::string_view meminfo_text);

// The fields of /proc/[pid]/stat that the process list needs.
struct PidStat {
  std::string_view comm;           // raw bytes between the outermost parentheses, inside the text read
  std::uint64_t cpu_ticks = 0;     // utime + stime
  std::uint64_t start_time = 0;    // ticks after boot; tells a reused pid apart
  std::uint64_t rss_pages = 0;
};
std::optional<PidStat> parse_pid_stat(std::string_view stat_text);

// The fields of /proc/[pid]/status that tell a process by its name and whether it still runs.
struct PidStatus {
  std::string_view name;   // the "Name:" value as the kernel escapes it there, inside the text read
  std::uint64_t tgid = 0;  // the process a thread belongs to; the id itself for a whole process
  char state = 0;          // the letter of the "State:" line ('R', 'S', 'Z', ...); 0 when there is none
};
// Nothing unless the text has the "Name:" and "Tgid:" lines.
std::optional<PidStatus> parse_pid_status(std::string_view status_text);

// One line of /proc/self/mountinfo.
struct MountEntry {
  unsigned major = 0;
  unsigned minor = 0;
  std::string mount_point;  // octal escapes decoded
  std::string fs_type;
  std::string source;
};
std::vector<MountEntry> parse_mountinfo(std::string_view mountinfo_text);

// Whether a mount is a storage volume rather than a pseudo, virtual or network file system.
bool is_disk_mount(const MountEntry& mount);

// Signal quality (0 to 100) of an interface from /proc/net/wireless, when it has a line there.
// The level in dBm maps linearly from -100 dBm (0) to -50 dBm (100); drivers that report no
// dBm level give their link quality out of 70.
std::optional<float> parse_net_wireless_quality(std::string_view wireless_text, std::string_view interface_name);

}  // namespace mervane_lib::platform::proc
