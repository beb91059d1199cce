/*
 * Samples Windows-wide CPU load, physical memory, the process list with each process's CPU share
 * and working set, and fixed or removable disks, behind the SystemInfo interface. CPU figures are
 * differences between samples: refresh_cpu compares the system times with those kept from its
 * previous call, and refresh_processes brackets its snapshot walk with the tracker's begin and
 * end. open_system_info runs the three refreshes once, so the getters hold figures from the start.
 */
#include <windows.h>
// After windows.h:
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <iterator>
#include <ratio>

#include "platform/process_cpu_tracker.h"
#include "platform/system_info.h"
#include "platform/win32/wide_text.h"

namespace mervane_lib::platform {

namespace {

// Joins the two 32-bit halves into one count of 100 ns ticks; for example, high 1 and low 5 give
// 4294967301.
std::uint64_t ticks_of(const FILETIME& ft) {
  return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

struct SystemTimes {
  std::uint64_t busy = 0;
  std::uint64_t total = 0;  // summed over all processors, in 100 ns units
};

bool read_system_times(SystemTimes& out) {
  FILETIME idle, kernel, user;
  if (!::GetSystemTimes(&idle, &kernel, &user)) return false;
  // Kernel time includes the idle time.
  out.total = ticks_of(kernel) + ticks_of(user);
  // Busy time is kernel plus user less idle; the min keeps busy at zero rather than wrapping if
  // idle ever reads above the total.
  out.busy = out.total - std::min(out.total, ticks_of(idle));
  return true;
}

// The monotonic time in the 100 ns unit of process times.
std::uint64_t monotonic_100ns() {
  using Unit = std::chrono::duration<std::uint64_t, std::ratio<1, 10'000'000>>;
  return std::chrono::duration_cast<Unit>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class Win32SystemInfo final : public SystemInfo {
public:
  void refresh_cpu() override {
    SystemTimes now;
    // A failed read keeps both the old figure and the old sample.
    if (!read_system_times(now)) return;
    // Usage since the previous call, from the growth of both counters; for example, total up by
    // 400 and busy up by 100 gives 25%. On the first call cpu_prev_ is zero, so the figure covers
    // everything since boot. A counter that went backwards clamps to zero, and a zero total gives
    // 0.
    std::uint64_t total = now.total - std::min(now.total, cpu_prev_.total);
    std::uint64_t busy = now.busy - std::min(now.busy, cpu_prev_.busy);
    cpu_usage_ = total == 0 ? 0.0f
                            : static_cast<float>(static_cast<double>(std::min(busy, total)) * 100.0 /
                                                 static_cast<double>(total));
    // Kept as the base of the next call's difference.
    cpu_prev_ = now;
  }
  float cpu_usage() const override { return cpu_usage_; }

  void refresh_memory() override {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    // On failure the previous figures stay, which are 0 before the first success.
    if (!::GlobalMemoryStatusEx(&status)) return;
    total_memory_ = status.ullTotalPhys;
    available_memory_ = status.ullAvailPhys;
  }
  std::uint64_t total_memory() const override { return total_memory_; }
  std::uint64_t available_memory() const override { return available_memory_; }

  void refresh_processes() override;
  const std::vector<ProcessInfo>& processes() const override { return processes_; }

  std::vector<DiskInfo> list_disks() override;

private:
  SystemTimes cpu_prev_;
  float cpu_usage_ = 0.0f;
  std::uint64_t total_memory_ = 0;
  std::uint64_t available_memory_ = 0;
  std::vector<ProcessInfo> processes_;
  // Keyed by process id and fed each process's creation time, CPU ticks and the monotonic clock.
  ProcessCpuTracker<DWORD> cpu_tracker_;
};

void Win32SystemInfo::refresh_processes() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // A failed snapshot leaves processes_ and the tracker untouched.
  if (snapshot == INVALID_HANDLE_VALUE) return;
  // begin and end bracket every percent call of one pass.
  cpu_tracker_.begin();
  std::vector<ProcessInfo> list;
  list.reserve(processes_.size() + 16);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    ProcessInfo info;
    info.name = win32::narrow_lossy(entry.szExeFile);
    // Protected and system processes refuse to be opened; they stay listed without figures.
    if (HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID)) {
      FILETIME creation, exit_time, kernel, user;
      // When a query fails, cpu_percent or memory_bytes keeps its default.
      if (::GetProcessTimes(process, &creation, &exit_time, &kernel, &user))
        info.cpu_percent = cpu_tracker_.percent(entry.th32ProcessID, ticks_of(creation),
                                                ticks_of(kernel) + ticks_of(user), monotonic_100ns());
      PROCESS_MEMORY_COUNTERS counters{};
      if (::GetProcessMemoryInfo(process, &counters, sizeof counters)) info.memory_bytes = counters.WorkingSetSize;
      ::CloseHandle(process);
    }
    list.push_back(std::move(info));
  }
  ::CloseHandle(snapshot);
  // Swapped in only after the walk, so processes() shows the last complete list until then.
  processes_ = std::move(list);
  cpu_tracker_.end();
}

std::vector<DiskInfo> Win32SystemInfo::list_disks() {
  std::vector<DiskInfo> disks;
  wchar_t roots[512];
  // The buffer receives NUL-separated roots closed by an extra NUL; asking for one less than its
  // size leaves room for that. A result of 0 is failure, and a result at or past the size means
  // the strings did not fit, so no disks are listed.
  DWORD n = ::GetLogicalDriveStringsW(static_cast<DWORD>(std::size(roots) - 1), roots);
  if (n == 0 || n >= std::size(roots)) return disks;
  // An empty card reader must fail quietly instead of asking the user to insert a disk.
  DWORD old_mode = 0;
  ::SetThreadErrorMode(SEM_FAILCRITICALERRORS, &old_mode);
  // Each root is followed by its NUL; the empty string after the last one ends the walk.
  for (const wchar_t* root = roots; *root; root += wcslen(root) + 1) {
    UINT type = ::GetDriveTypeW(root);
    // Network, optical and other drive types are skipped.
    if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
    ULARGE_INTEGER available, total;
    // A drive whose space cannot be read, such as an empty reader, is left out.
    if (!::GetDiskFreeSpaceExW(root, &available, &total, nullptr)) continue;
    DiskInfo disk;
    disk.mount_point = win32::narrow_lossy(root);
    disk.total_bytes = total.QuadPart;
    disk.available_bytes = available.QuadPart;
    disk.removable = type == DRIVE_REMOVABLE;
    disks.push_back(std::move(disk));
  }
  ::SetThreadErrorMode(old_mode, nullptr);
  return disks;
}

}  // namespace

std::unique_ptr<SystemInfo> open_system_info() {
  auto info = std::make_unique<Win32SystemInfo>();
  info->refresh_memory();
  info->refresh_cpu();
  info->refresh_processes();
  return info;
}

}  // namespace mervane_lib::platform
