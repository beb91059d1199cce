#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "platform/posix/proc_roots.h"
#include "platform/posix/proc_text.h"
#include "platform/process_cpu_tracker.h"
#include "platform/system_info.h"

namespace mervane_lib::platform {

namespace {

// Reads a whole (small, kernel-generated) file.
bool read_file(const std::string& path, std::string& out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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

// Reads from the start of an open file into `buf`, grown as needed and kept for the next call,
// so that a refresh does no allocation per process. A short read is the end, since the kernel
// produces these files whole on the first read. Nothing, when nothing comes (a process that
// has ended).
std::optional<std::string_view> pread_all(int fd, std::string& buf) {
  if (buf.size() < 4096) buf.resize(4096);
  std::size_t used = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buf.data() + used, buf.size() - used, static_cast<off_t>(used));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    used += static_cast<std::size_t>(n);
    if (used < buf.size()) break;
    buf.resize(buf.size() * 2);
  }
  if (used == 0) return std::nullopt;
  return std::string_view(buf.data(), used);
}

// A kernel file read afresh on every refresh through one descriptor kept open: one read call
// instead of an open, reads and a close.
class KernelFile {
public:
  explicit KernelFile(std::string path) : path_(std::move(path)) {}
  ~KernelFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  KernelFile(const KernelFile&) = delete;
  KernelFile& operator=(const KernelFile&) = delete;

  std::optional<std::string_view> read(std::string& buf) {
    if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return std::nullopt;
    return pread_all(fd_, buf);
  }

private:
  std::string path_;
  int fd_ = -1;
};

// What the latest refresh learnt of one process.
struct KnownProcess {
  long pid;
  int stat_fd;  // its stat file, kept open to be read again in place; -1 when not kept
  std::uint64_t start_time;
  std::uint64_t cpu_ns;
  std::uint64_t read_at;  // the monotonic time when cpu_ns was read
  bool fine_cpu;          // cpu_ns came from the process's CPU clock, not from its tick counts
};

// The processes of the latest refresh in pid order, with their stat files kept open: a
// refresh then costs one read per process instead of an open, a read and a close, which is
// most of the time a sample takes on a busy machine. /proc lists pids in increasing order, so
// each lookup only steps forward; another order still finds its entries, by search. Only what
// the descriptor limit leaves above a reserve for the rest of the program stays open, 4096 at
// most (768 of the usual 1024): a pass holds a dozen probe connections at once, each with curl's
// own wake-up pair, both database connections with their journals, a child's pipes and the file
// it reads, and none of these may fail for want of a descriptor. Under a limit of a few hundred
// nothing is kept, and each stat file is opened afresh, which costs about three times reading it.
constexpr std::size_t kDescriptorsLeftToTheRest = 256;
constexpr std::size_t kMostKeptStatFiles = 4096;

std::size_t kept_stat_files_under(rlim_t soft_limit) {
  if (soft_limit == RLIM_INFINITY) return kMostKeptStatFiles;
  const auto limit = static_cast<std::size_t>(soft_limit);
  if (limit <= kDescriptorsLeftToTheRest) return 0;
  return std::min(kMostKeptStatFiles, limit - kDescriptorsLeftToTheRest);
}

class ProcessTable {
public:
  ProcessTable() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) capacity_ = kept_stat_files_under(limit.rlim_cur);
  }
  ~ProcessTable() {
    for (const KnownProcess& p : known_) close_fd(p.stat_fd);
  }
  ProcessTable(const ProcessTable&) = delete;
  ProcessTable& operator=(const ProcessTable&) = delete;

  void begin_listing() {
    next_.clear();
    cursor_ = 0;
    in_order_ = true;
  }

  // The stat text of a listed process, read into `buf`, and what the previous refresh knew
  // of it (its entry is handed over to this listing); nothing when it ended meanwhile.
  std::optional<std::string_view> read(int proc_fd, long pid, const char* pid_name, std::string& buf,
                                       const KnownProcess*& before) {
    before = take(pid);
    int fd = before ? before->stat_fd : -1;
    std::optional<std::string_view> text;
    if (fd >= 0) text = pread_all(fd, buf);
    if (!text) {
      // Ended, or its pid now names a newer process: look again by name.
      close_fd(fd);
      path_.assign(pid_name).append("/stat");
      fd = ::openat(proc_fd, path_.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return std::nullopt;
      ++open_;
      text = pread_all(fd, buf);
      if (!text || open_ > capacity_) close_fd(std::exchange(fd, -1));
      if (!text) return std::nullopt;
    }
    if (!next_.empty() && pid <= next_.back().pid) in_order_ = false;
    next_.push_back({pid, fd, 0, 0, 0, false});
    return text;
  }

  // Records the figures of the process read last.
  void remember(std::uint64_t start_time, std::uint64_t cpu_ns, std::uint64_t read_at, bool fine_cpu) {
    next_.back().start_time = start_time;
    next_.back().cpu_ns = cpu_ns;
    next_.back().read_at = read_at;
    next_.back().fine_cpu = fine_cpu;
  }
  // Forgets the process read last (its text did not parse).
  void forget_last() {
    close_fd(next_.back().stat_fd);
    next_.pop_back();
  }

  // Closes the files of processes that this listing no longer showed.
  void end_listing() {
    for (const KnownProcess& p : known_) close_fd(p.stat_fd);
    known_.swap(next_);
    if (!in_order_)
      std::sort(known_.begin(), known_.end(), [](const KnownProcess& a, const KnownProcess& b) { return a.pid < b.pid; });
  }

private:
  // The previous refresh's entry of the pid, its stat file now owned by the caller.
  const KnownProcess* take(long pid) {
    while (cursor_ < known_.size() && known_[cursor_].pid < pid) ++cursor_;
    auto it = known_.begin() + static_cast<std::ptrdiff_t>(cursor_);
    if (it == known_.end() || it->pid != pid) {
      it = std::lower_bound(known_.begin(), it, pid, [](const KnownProcess& p, long id) { return p.pid < id; });
      if (it == known_.end() || it->pid != pid) return nullptr;
    }
    taken_ = *it;
    it->stat_fd = -1;
    return &taken_;
  }

  void close_fd(int fd) {
    if (fd < 0) return;
    ::close(fd);
    --open_;
  }

  std::vector<KnownProcess> known_, next_;
  KnownProcess taken_{};
  std::size_t cursor_ = 0;
  bool in_order_ = true;
  std::size_t open_ = 0;
  std::size_t capacity_ = 0;  // until the limit is known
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
  explicit ProcSystemInfo(ProcRoots roots)
      : roots_(std::move(roots)), stat_file_(roots_.proc + "/stat"), meminfo_file_(roots_.proc + "/meminfo") {
    long page = ::sysconf(_SC_PAGESIZE);
    page_size_ = page > 0 ? static_cast<std::uint64_t>(page) : 4096;
    long ticks = ::sysconf(_SC_CLK_TCK);
    ns_per_tick_ = ticks > 0 ? 1'000'000'000ull / static_cast<std::uint64_t>(ticks) : 10'000'000ull;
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
    if (auto text = meminfo_file_.read(buf_)) mem_ = proc::parse_meminfo(*text);
  }
  std::uint64_t total_memory() const override { return mem_.total_bytes; }
  std::uint64_t available_memory() const override { return mem_.available_bytes; }

  void refresh_processes() override;
  const std::vector<ProcessInfo>& processes() const override { return processes_; }

  std::vector<DiskInfo> list_disks() override;

private:
  std::optional<proc::CpuTimes> read_cpu_times() {
    auto text = stat_file_.read(buf_);
    if (!text) return std::nullopt;
    return proc::parse_stat_cpu(*text);
  }

  bool is_removable(unsigned major, unsigned minor) {
    // A partition has no flag of its own; its disk is the parent directory.
    std::string dev = roots_.sys + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    if (!read_file(dev + "/removable", buf_) && !read_file(dev + "/../removable", buf_)) return false;
    return !buf_.empty() && buf_[0] == '1';
  }

  ProcRoots roots_;
  KernelFile stat_file_;
  KernelFile meminfo_file_;
  std::uint64_t page_size_;
  std::uint64_t ns_per_tick_;
  std::string buf_;
  proc::CpuTimes cpu_prev_;
  float cpu_usage_ = 0.0f;
  proc::MemInfo mem_;
  std::vector<ProcessInfo> processes_;
  struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  std::unique_ptr<DIR, DirCloser> proc_dir_;  // kept open: each refresh lists it again from the start
  ProcessTable table_;
  std::string stat_buf_;
};

void ProcSystemInfo::refresh_processes() {
  if (proc_dir_) {
    ::rewinddir(proc_dir_.get());
  } else {
    int proc_fd = ::open(roots_.proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc_fd < 0) return;
    proc_dir_.reset(::fdopendir(proc_fd));
    if (!proc_dir_) {
      ::close(proc_fd);
      return;
    }
  }
  DIR* dir = proc_dir_.get();
  const int proc_fd = ::dirfd(dir);

  // The list is refilled in place, so that names keep their storage from one refresh to the next.
  std::size_t count = 0;
  table_.begin_listing();
  while (dirent* entry = ::readdir(dir)) {
    if (!all_digits(entry->d_name)) continue;
    const long pid = std::strtol(entry->d_name, nullptr, 10);
    // A process that ended since the listing simply has nothing left to read.
    const KnownProcess* before = nullptr;
    auto text = table_.read(proc_fd, pid, entry->d_name, stat_buf_, before);
    if (!text) continue;
    auto st = proc::parse_pid_stat(*text);
    if (!st) {
      table_.forget_last();
      continue;
    }
    // The process's CPU clock counts every nanosecond its threads ran; the tick counts of its stat
    // file, kept for where that clock cannot be read, are too coarse for a short window. Two
    // figures are compared only when they come from the same source.
    const std::optional<std::uint64_t> fine_ns = roots_.process_cpu_ns(pid);
    const std::uint64_t read_at = roots_.monotonic_ns();
    const std::uint64_t cpu_ns = fine_ns ? *fine_ns : st->cpu_ticks * ns_per_tick_;
    table_.remember(st->start_time, cpu_ns, read_at, fine_ns.has_value());

    // A reused pid is told apart by its start time.
    const bool seen = before && before->start_time == st->start_time && before->fine_cpu == fine_ns.has_value();
    if (count == processes_.size()) processes_.emplace_back();
    ProcessInfo& info = processes_[count++];
    if (is_valid_utf8(st->comm)) info.name.assign(st->comm);
    else info.name = utf8_lossy(st->comm);
    info.cpu_percent = seen ? cpu_percent_between(before->cpu_ns, cpu_ns, before->read_at, read_at) : 0.0f;
    info.memory_bytes = st->rss_pages * page_size_;
  }
  table_.end_listing();
  processes_.resize(count);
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

std::optional<std::uint64_t> read_process_cpu_ns(long pid) {
  // The clock's id as clock_getcpuclockid makes it (the kernel's encoding of a process's scheduler
  // clock), without the extra call it spends checking that the process exists: reading the clock
  // fails anyway for one that does not.
  const auto clock = static_cast<clockid_t>((~static_cast<clockid_t>(pid) << 3) | 2);
  timespec now{};
  if (::clock_gettime(clock, &now) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(now.tv_nsec);
}

std::uint64_t read_monotonic_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(now.tv_nsec);
}

std::unique_ptr<SystemInfo> open_system_info_at(ProcRoots roots) {
  auto info = std::make_unique<ProcSystemInfo>(std::move(roots));
  info->refresh_memory();
  info->refresh_cpu();
  info->refresh_processes();
  return info;
}

std::unique_ptr<SystemInfo> open_system_info() { return open_system_info_at(ProcRoots{}); }

}  // namespace mervane_lib::platform
