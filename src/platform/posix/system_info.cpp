#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <unordered_map>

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

// Reads from the start of an open file; a short read is the end, since the kernel produces a
// stat line whole on the first read. False when nothing comes (the process has ended).
bool pread_all(int fd, std::string& out) {
  out.clear();
  char buf[2048];
  off_t offset = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out.append(buf, static_cast<size_t>(n));
    offset += n;
    if (static_cast<size_t>(n) < sizeof buf) break;
  }
  return !out.empty();
}

// The stat files of the processes met before, kept open and read again in place: a refresh
// then costs one read per process instead of an open, a read and a close, which is most of
// the time a sample takes on a busy machine. A quarter of the descriptor limit at most, so the
// rest of the program keeps plenty.
class StatFiles {
public:
  StatFiles() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      capacity_ = std::min<std::size_t>(1024, static_cast<std::size_t>(limit.rlim_cur / 4));
  }
  ~StatFiles() {
    for (const auto& [pid, entry] : open_) ::close(entry.fd);
  }
  StatFiles(const StatFiles&) = delete;
  StatFiles& operator=(const StatFiles&) = delete;

  void begin_listing() { ++generation_; }

  // The stat line of a listed process; false when it ended meanwhile.
  bool read(int proc_fd, long pid, const char* pid_name, std::string& out) {
    if (auto it = open_.find(pid); it != open_.end()) {
      it->second.generation = generation_;
      if (pread_all(it->second.fd, out)) return true;
      // Ended, or its pid now names a newer process: look again by name.
      ::close(it->second.fd);
      open_.erase(it);
    }
    path_.assign(pid_name).append("/stat");
    int fd = ::openat(proc_fd, path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = pread_all(fd, out);
    if (ok && open_.size() < capacity_) open_.emplace(pid, Entry{fd, generation_});
    else ::close(fd);
    return ok;
  }

  // Closes the files of processes that the latest listing no longer showed.
  void end_listing() {
    for (auto it = open_.begin(); it != open_.end();) {
      if (it->second.generation == generation_) {
        ++it;
      } else {
        ::close(it->second.fd);
        it = open_.erase(it);
      }
    }
  }

private:
  struct Entry {
    int fd;
    std::uint64_t generation;
  };
  std::unordered_map<long, Entry> open_;
  std::size_t capacity_ = 256;
  std::uint64_t generation_ = 0;
  std::string path_;
};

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
  StatFiles stat_files_;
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
  stat_files_.begin_listing();
  while (dirent* entry = ::readdir(dir)) {
    if (!all_digits(entry->d_name)) continue;
    const long pid = std::strtol(entry->d_name, nullptr, 10);
    // A process that ended since the listing simply has nothing left to read.
    if (!stat_files_.read(proc_fd, pid, entry->d_name, buf_)) continue;
    auto st = proc::parse_pid_stat(buf_);
    if (!st) continue;

    const float cpu = cpu_tracker_.percent(pid, st->start_time, st->cpu_ticks);
    list.push_back(ProcessInfo{utf8_lossy(st->comm), cpu, st->rss_pages * page_size_});
  }
  ::closedir(dir);
  stat_files_.end_listing();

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
