#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "base/utf8.h"
#include "platform/posix/proc_roots.h"
#include "platform/posix/proc_text.h"
#include "platform/process_cpu_tracker.h"
#include "platform/system_info.h"

namespace mervane_lib::platform {

namespace {

// Reads a whole (small, kernel-generated) file relative to a directory descriptor.
bool read_file_at(int dir_fd, const char* path, std::string& out) {
  out.clear();
  int fd = ::openat(dir_fd, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[4096];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

bool read_file(const std::string& path, std::string& out) { return read_file_at(AT_FDCWD, path.c_str(), out); }

// A per-process stat line is a few hundred bytes that the kernel produces whole on the first
// read: with hundreds of processes the saved end-of-file read is a quarter of the syscalls.
bool read_stat_line_at(int dir_fd, const char* path, std::string& out) {
  int fd = ::openat(dir_fd, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[2048];
  ssize_t n;
  do n = ::read(fd, buf, sizeof buf);
  while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n < 0 || static_cast<size_t>(n) == sizeof buf) return n >= 0 && read_file_at(dir_fd, path, out);
  out.assign(buf, static_cast<size_t>(n));
  return true;
}

bool all_digits(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

class ProcSystemInfo final : public SystemInfo {
public:
  explicit ProcSystemInfo(ProcRoots roots) : roots_(std::move(roots)) {
    long page = ::sysconf(_SC_PAGESIZE);
    page_size_ = page > 0 ? static_cast<std::uint64_t>(page) : 4096;
  }

  void refresh_cpu() override {
    auto times = read_cpu_times();
    if (!times) return;
    std::uint64_t total = times->total - std::min(times->total, cpu_prev_.total);
    std::uint64_t idle = times->idle - std::min(times->idle, cpu_prev_.idle);
    cpu_usage_ = total == 0 ? 0.0f
                            : static_cast<float>(static_cast<double>(total - std::min(total, idle)) * 100.0 /
                                                 static_cast<double>(total));
    cpu_prev_ = *times;
  }
  float cpu_usage() const override { return cpu_usage_; }

  void refresh_memory() override {
    if (!read_file(roots_.proc + "/meminfo", buf_)) return;
    mem_ = proc::parse_meminfo(buf_);
  }
  std::uint64_t total_memory() const override { return mem_.total_bytes; }
  std::uint64_t available_memory() const override { return mem_.available_bytes; }

  void refresh_processes() override;
  const std::vector<ProcessInfo>& processes() const override { return processes_; }

  std::vector<DiskInfo> list_disks() override;

private:
  std::optional<proc::CpuTimes> read_cpu_times() {
    if (!read_file(roots_.proc + "/stat", buf_)) return std::nullopt;
    return proc::parse_stat_cpu(buf_);
  }

  bool is_removable(unsigned major, unsigned minor) {
    // A partition has no flag of its own; its disk is the parent directory.
    std::string dev = roots_.sys + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    if (!read_file(dev + "/removable", buf_) && !read_file(dev + "/../removable", buf_)) return false;
    return !buf_.empty() && buf_[0] == '1';
  }

  ProcRoots roots_;
  std::uint64_t page_size_;
  std::string buf_;
  proc::CpuTimes cpu_prev_;
  float cpu_usage_ = 0.0f;
  proc::MemInfo mem_;
  std::vector<ProcessInfo> processes_;
  ProcessCpuTracker<long> cpu_tracker_;
};

void ProcSystemInfo::refresh_processes() {
  int proc_fd = ::open(roots_.proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc_fd < 0) return;
  DIR* dir = ::fdopendir(proc_fd);
  if (!dir) {
    ::close(proc_fd);
    return;
  }

  auto times = read_cpu_times();
  cpu_tracker_.begin(times ? times->total : 0, times && times->cpu_count ? times->cpu_count : 1);
  std::vector<ProcessInfo> list;
  list.reserve(processes_.size() + 16);
  std::string path;
  while (dirent* entry = ::readdir(dir)) {
    if (!all_digits(entry->d_name)) continue;
    path.assign(entry->d_name).append("/stat");
    // A process that ended since the listing simply has no file left to read.
    if (!read_stat_line_at(proc_fd, path.c_str(), buf_)) continue;
    auto st = proc::parse_pid_stat(buf_);
    if (!st) continue;
    long pid = std::strtol(entry->d_name, nullptr, 10);

    const float cpu = cpu_tracker_.percent(pid, st->start_time, st->cpu_ticks);
    list.push_back(ProcessInfo{utf8_lossy(st->comm), cpu, st->rss_pages * page_size_});
  }
  ::closedir(dir);

  processes_ = std::move(list);
  cpu_tracker_.end();
}

std::vector<DiskInfo> ProcSystemInfo::list_disks() {
  std::vector<DiskInfo> disks;
  if (!read_file(roots_.proc + "/self/mountinfo", buf_)) return disks;
  for (const auto& mount : proc::parse_mountinfo(buf_)) {
    if (!proc::is_disk_mount(mount)) continue;
    struct statvfs vfs {};
    if (::statvfs(mount.mount_point.c_str(), &vfs) != 0) continue;
    DiskInfo disk;
    disk.mount_point = mount.mount_point;
    disk.total_bytes = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    disk.available_bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    disk.removable = is_removable(mount.major, mount.minor);
    disks.push_back(std::move(disk));
  }
  return disks;
}

}  // namespace

std::unique_ptr<SystemInfo> open_system_info_at(ProcRoots roots) {
  auto info = std::make_unique<ProcSystemInfo>(std::move(roots));
  info->refresh_memory();
  info->refresh_cpu();
  info->refresh_processes();
  return info;
}

std::unique_ptr<SystemInfo> open_system_info() { return open_system_info_at(ProcRoots{}); }

}  // namespace mervane_lib::platform
