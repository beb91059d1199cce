#include <windows.h>
// After windows.h:
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <unordered_map>

#include "platform/system_info.h"
#include "platform/win32/wide_text.h"

namespace mervane_lib::platform {

namespace {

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
  out.busy = out.total - std::min(out.total, ticks_of(idle));
  return true;
}

unsigned processor_count() {
  DWORD n = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return n ? n : 1;
}

class Win32SystemInfo final : public SystemInfo {
public:
  void refresh_cpu() override {
    SystemTimes now;
    if (!read_system_times(now)) return;
    std::uint64_t total = now.total - std::min(now.total, cpu_prev_.total);
    std::uint64_t busy = now.busy - std::min(now.busy, cpu_prev_.busy);
    cpu_usage_ = total == 0 ? 0.0f
                            : static_cast<float>(static_cast<double>(std::min(busy, total)) * 100.0 /
                                                 static_cast<double>(total));
    cpu_prev_ = now;
  }
  float cpu_usage() const override { return cpu_usage_; }

  void refresh_memory() override {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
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
  struct Seen {
    std::uint64_t creation_time;
    std::uint64_t cpu_time;
  };

  SystemTimes cpu_prev_;
  float cpu_usage_ = 0.0f;
  std::uint64_t total_memory_ = 0;
  std::uint64_t available_memory_ = 0;
  std::vector<ProcessInfo> processes_;
  std::unordered_map<DWORD, Seen> seen_;
  std::uint64_t process_clock_prev_ = 0;
  bool processes_refreshed_ = false;
};

void Win32SystemInfo::refresh_processes() {
  // Elapsed time as all processors' time divided by their number: the same unit as the
  // per-process kernel and user times.
  SystemTimes now;
  std::uint64_t clock = read_system_times(now) ? now.total : 0;
  double elapsed = processes_refreshed_ && clock > process_clock_prev_
                       ? static_cast<double>(clock - process_clock_prev_) / processor_count()
                       : 0.0;

  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  std::vector<ProcessInfo> list;
  list.reserve(processes_.size() + 16);
  std::unordered_map<DWORD, Seen> seen;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    ProcessInfo info;
    info.name = win32::narrow_lossy(entry.szExeFile);
    // Protected and system processes refuse to be opened; they stay listed without figures.
    if (HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID)) {
      FILETIME creation, exit_time, kernel, user;
      if (::GetProcessTimes(process, &creation, &exit_time, &kernel, &user)) {
        Seen now_seen{ticks_of(creation), ticks_of(kernel) + ticks_of(user)};
        auto prev = seen_.find(entry.th32ProcessID);
        if (prev != seen_.end() && prev->second.creation_time == now_seen.creation_time && elapsed > 0 &&
            now_seen.cpu_time >= prev->second.cpu_time) {
          info.cpu_percent =
              static_cast<float>(static_cast<double>(now_seen.cpu_time - prev->second.cpu_time) * 100.0 / elapsed);
        }
        seen.emplace(entry.th32ProcessID, now_seen);
      }
      PROCESS_MEMORY_COUNTERS counters{};
      if (::GetProcessMemoryInfo(process, &counters, sizeof counters)) info.memory_bytes = counters.WorkingSetSize;
      ::CloseHandle(process);
    }
    list.push_back(std::move(info));
  }
  ::CloseHandle(snapshot);
  processes_ = std::move(list);
  seen_ = std::move(seen);
  process_clock_prev_ = clock;
  processes_refreshed_ = true;
}

std::vector<DiskInfo> Win32SystemInfo::list_disks() {
  std::vector<DiskInfo> disks;
  wchar_t roots[512];
  DWORD n = ::GetLogicalDriveStringsW(static_cast<DWORD>(std::size(roots) - 1), roots);
  if (n == 0 || n >= std::size(roots)) return disks;
  // An empty card reader must fail quietly instead of asking the user to insert a disk.
  DWORD old_mode = 0;
  ::SetThreadErrorMode(SEM_FAILCRITICALERRORS, &old_mode);
  for (const wchar_t* root = roots; *root; root += wcslen(root) + 1) {
    UINT type = ::GetDriveTypeW(root);
    if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
    ULARGE_INTEGER available, total;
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
