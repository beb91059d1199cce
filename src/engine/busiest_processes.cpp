/*
 * Finds, in one walk over the process list, the named process with the highest CPU share and the
 * one using the most memory, and formats each as display text. An empty or all-unnamed list leaves
 * both texts unset.
 */
#include "engine/busiest_processes.h"

#include <fmt/format.h>

namespace mervane_lib::engine {

BusiestProcesses busiest_processes(const std::vector<platform::ProcessInfo>& processes) {
  const platform::ProcessInfo* cpu = nullptr;
  const platform::ProcessInfo* memory = nullptr;
  for (const auto& p : processes) {
    if (p.name.empty()) continue;
    if (!cpu || p.cpu_percent > cpu->cpu_percent) cpu = &p;
    if (!memory || p.memory_bytes > memory->memory_bytes) memory = &p;
  }
  BusiestProcesses out;
  // The {:.0f} format rounds, so 12.6 shows as 13%.
  if (cpu) out.top_cpu = fmt::format("{} ({:.0f}%)", cpu->name, cpu->cpu_percent);
  if (memory)
    out.top_memory =
        fmt::format("{} ({:.0f} MB)", memory->name, static_cast<double>(memory->memory_bytes) / (1024.0 * 1024.0));
  return out;
}

}  // namespace mervane_lib::engine
