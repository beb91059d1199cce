/*
 * Checks busiest_processes, which picks the top CPU and the top memory process independently,
 * skips unnamed processes, keeps the earlier of equals and formats them as "name (N%)" and "name
 * (N MB)"; an empty or all-unnamed list gives neither.
 */
#include "engine/busiest_processes.h"

#include <gtest/gtest.h>

namespace mervane_lib::engine {
namespace {

using platform::ProcessInfo;

TEST(BusiestProcesses, FirstOfEqualsAndNamedOnly) {
  constexpr std::uint64_t MiB = 1ull << 20;
  struct Case {
    const char* name;
    std::vector<ProcessInfo> processes;
    std::optional<std::string> cpu, memory;
  } cases[] = {
      {"empty list", {}, std::nullopt, std::nullopt},
      {"only unnamed", {{"", 50.0f, 10 * MiB}}, std::nullopt, std::nullopt},
      {"one process is both", {{"idle.exe", 0.0f, 0}}, "idle.exe (0%)", "idle.exe (0 MB)"},
      {"ties keep the earlier",
       {{"first", 25.0f, 300 * MiB}, {"second", 25.0f, 300 * MiB}},
       "first (25%)",
       "first (300 MB)"},
      {"cpu and memory from different processes",
       {{"", 99.0f, 9000 * MiB}, {"a", 3.0f, 700 * MiB}, {"b", 140.4f, 20 * MiB}},
       "b (140%)",  // not capped: several cores
       "a (700 MB)"},
      {"rounding", {{"x", 12.5f, 1536 * 1024}, {"y", 0.4f, 0}}, "x (12%)", "x (2 MB)"},
      {"name replaced upstream is kept", {{"bad\xEF\xBF\xBD.exe", 1.0f, MiB}}, "bad\xEF\xBF\xBD.exe (1%)",
       "bad\xEF\xBF\xBD.exe (1 MB)"},
  };
  // Rounding as the cases fix it: 12.5% shows as 12%, 140.4% as 140%, and 1536 KiB, that is 1.5
  // MiB, as 2 MB.
  for (const auto& c : cases) {
    auto b = busiest_processes(c.processes);
    EXPECT_EQ(b.top_cpu, c.cpu) << c.name;
    EXPECT_EQ(b.top_memory, c.memory) << c.name;
  }
}

}  // namespace
}  // namespace mervane_lib::engine
