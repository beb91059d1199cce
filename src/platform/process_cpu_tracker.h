#pragma once

// Per-process CPU shares between two process-list refreshes, shared by the system-information
// implementations. Time is counted in the system's own CPU-time unit: the elapsed time is the
// growth of all processors' time divided by their number, so no wall clock is involved.

#include <cstdint>
#include <unordered_map>

namespace mervane_lib::platform {

// The time between the two latest process-list refreshes.
class CpuTimeWindow {
public:
  // Starts a refresh at the given total of all processors' time.
  void begin(std::uint64_t all_cpu_time, unsigned processors) {
    elapsed_ = started_ && all_cpu_time > clock_ ? static_cast<double>(all_cpu_time - clock_) / processors : 0.0;
    clock_ = all_cpu_time;
    started_ = true;
  }

  // The CPU use in percent of a process whose CPU time grew from `before` to `now` over the
  // window; 0 on the first refresh or when the figures went backwards.
  float percent(std::uint64_t before, std::uint64_t now) const {
    if (elapsed_ <= 0 || now < before) return 0.0f;
    return static_cast<float>(static_cast<double>(now - before) * 100.0 / elapsed_);
  }

private:
  std::uint64_t clock_ = 0;
  double elapsed_ = 0.0;
  bool started_ = false;
};

template <typename Pid>
class ProcessCpuTracker {
public:
  // Starts a refresh at the given total of all processors' time.
  void begin(std::uint64_t all_cpu_time, unsigned processors) {
    window_.begin(all_cpu_time, processors);
    current_.clear();
    current_.reserve(previous_.size() + 16);
  }

  // The process's CPU use in percent since the previous refresh; 0 for a process not seen then
  // (a reused pid is told apart by its start time).
  float percent(Pid pid, std::uint64_t start_time, std::uint64_t cpu_time) {
    current_.emplace(pid, Seen{start_time, cpu_time});
    auto prev = previous_.find(pid);
    if (prev == previous_.end() || prev->second.start_time != start_time) return 0.0f;
    return window_.percent(prev->second.cpu_time, cpu_time);
  }

  // Ends the refresh: processes not met again are forgotten.
  void end() { previous_.swap(current_); }

private:
  struct Seen {
    std::uint64_t start_time;
    std::uint64_t cpu_time;
  };
  std::unordered_map<Pid, Seen> previous_, current_;
  CpuTimeWindow window_;
};

}  // namespace mervane_lib::platform
