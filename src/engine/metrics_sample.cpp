#include "engine/metrics_sample.h"

#include <algorithm>
#include <thread>

#include "engine/busiest_processes.h"
#include "engine/disk_choice.h"
#include "platform/environment.h"
#include "platform/known_folders.h"
#include "platform/process_info.h"

namespace mervane_lib::engine {

namespace {

constexpr std::chrono::milliseconds kCpuWindow{200};
constexpr double kBytesPerGib = 1024.0 * 1024.0 * 1024.0;

// Also maps a NaN to 0, so no sample ever carries one.
float clamp_percent(float value) { return value > 0.0f ? std::min(value, 100.0f) : 0.0f; }

}  // namespace

float memory_used_percent(std::uint64_t total, std::uint64_t available) {
  if (available > total) return 100.0f;
  // Only the divisor stands in for a zero total: no memory figures read as 0 % in use.
  const float divisor = static_cast<float>(std::max<std::uint64_t>(total, 1));
  return clamp_percent((static_cast<float>(total) - static_cast<float>(available)) / divisor * 100.0f);
}

float disk_free_percent(std::uint64_t total, std::uint64_t available) {
  const float t = static_cast<float>(std::max<std::uint64_t>(total, 1));
  return clamp_percent(static_cast<float>(available) / t * 100.0f);
}

SampleEnvironment live_sample_environment() {
  DiskCandidateSources sources;
  sources.system_drive = platform::get_env("SystemDrive");
  sources.windir = platform::get_env("WINDIR");
  sources.profile_folder = platform::profile_folder();
  sources.executable_path = platform::current_executable_path();
  SampleEnvironment env;
  env.disk_candidates = disk_candidate_paths(sources);
  env.query_wifi = [] { return platform::query_wifi_status(); };
  env.pause = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  return env;
}

MetricsSample sample_metrics(platform::SystemInfo& system) { return sample_metrics(system, live_sample_environment()); }

MetricsSample sample_metrics(platform::SystemInfo& system, const SampleEnvironment& environment) {
  system.refresh_cpu();
  system.refresh_memory();
  environment.pause(kCpuWindow);
  system.refresh_cpu();
  // The process list after the pause, so that each process's CPU use is measured over at least
  // the pause: in a one-shot command the previous refresh is the handle's own, only milliseconds
  // earlier, and over so short a window the kernels' accounting (brought up to date at scheduler
  // ticks of 1 to 16 ms for a running thread) makes one busy thread read anywhere up to several
  // cores. In a watch it is the previous pass's, seconds earlier, either way.
  system.refresh_processes();
  const float cpu = system.cpu_usage();
  const std::uint64_t total_memory = system.total_memory();
  const std::uint64_t available_memory = system.available_memory();

  // No disk at all reads as a 1-byte disk with nothing free.
  std::uint64_t disk_total = 1, disk_available = 0;
  if (auto disk = choose_disk(system.list_disks(), environment.disk_candidates)) {
    disk_total = disk->total_bytes;
    disk_available = disk->available_bytes;
  }
  BusiestProcesses busiest = busiest_processes(system.processes());
  const platform::WifiStatus wifi = environment.query_wifi();

  MetricsSample sample;
  sample.cpu_percent = clamp_percent(cpu);
  sample.memory_percent = memory_used_percent(total_memory, available_memory);
  sample.disk_free_percent = disk_free_percent(disk_total, disk_available);
  sample.disk_total_gb = static_cast<double>(std::max<std::uint64_t>(disk_total, 1)) / kBytesPerGib;
  sample.disk_free_gb = static_cast<double>(disk_available) / kBytesPerGib;
  sample.wifi_signal_percent = wifi.signal_percent;
  sample.wifi_connected = wifi.connected;
  // Present hardware counts even while disconnected, so that a dropped link can be told
  // apart from a machine without Wi-Fi.
  sample.wifi_available = wifi.adapter_present || wifi.connected || wifi.signal_percent.has_value();
  sample.top_cpu_process = std::move(busiest.top_cpu);
  sample.top_memory_process = std::move(busiest.top_memory);
  return sample;
}

}  // namespace mervane_lib::engine
