#pragma once

// Per-process CPU shares between two process-list refreshes, shared by the system-information
// implementations. A process's CPU time and the moment it was read are both counted in one fine
// unit (nanoseconds, or 100 ns on Windows): over the few hundred milliseconds of a one-shot
// command's window, whole scheduler ticks on either side would make one busy thread read well
// off one core.

#include <cstdint>
#include <unordered_map>

namespace mervane_lib::platform {

// The CPU use in percent of a process whose CPU time grew from `cpu_before` to `cpu_now` while the
// monotonic clock went from `at_before` to `at_now` (each taken as that process's CPU time was
// read, so that a refresh slowed down between processes does not stretch or shrink the window);
// 0 when the figures went backwards or no time passed.
inline float cpu_percent_between(std::uint64_t cpu_before, std::uint64_t cpu_now, std::uint64_t at_before,
                                 std::uint64_t at_now) {
  if (at_now <= at_before || cpu_now < cpu_before) return 0.0f;
  return static_cast<float>(static_cast<double>(cpu_now - cpu_before) * 100.0 / static_cast<double>(at_now - at_before));
}

template <typename Pid>
class ProcessCpuTracker {
public:
  // Starts a refresh.
  void begin() {
    current_.clear();
    current_.reserve(previous_.size() + 16);
  }

  // The process's CPU use in percent since the previous refresh, its CPU time read at the
  // monotonic time `at`; 0 for a process not seen then (a reused pid is told apart by its start
  // time).
  float percent(Pid pid, std::uint64_t start_time, std::uint64_t cpu_time, std::uint64_t at) {
    current_.emplace(pid, Seen{start_time, cpu_time, at});
    auto prev = previous_.find(pid);
    if (prev == previous_.end() || prev->second.start_time != start_time) return 0.0f;
    return cpu_percent_between(prev->second.cpu_time, cpu_time, prev->second.at, at);
  }

  // Ends the refresh: processes not met again are forgotten.
  void end() { previous_.swap(current_); }

private:
  struct Seen {
    std::uint64_t start_time;
    std::uint64_t cpu_time;
    std::uint64_t at;
  };
  std::unordered_map<Pid, Seen> previous_, current_;
};

}  // namespace mervane_lib::platform
