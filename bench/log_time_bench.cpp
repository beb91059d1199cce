// Lines per second of the log-time finder over a mixed corpus of log-line shapes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "logfiles/log_time.h"

namespace {

using mervane_lib::logfiles::find_log_time;

// Gives the last two decimal digits of v, so 7 becomes "07" and 123 becomes "23"; every caller
// here passes a value from 0 to 59.
std::string two(int v) {
  const char digits[2] = {static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
  return std::string(digits, 2);
}

// A few thousand lines, varied in their numbers so that no cache sees the same stamp twice.
std::vector<std::string> corpus(bool iso_only) {
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::vector<std::string> lines;
  for (int i = 0; i < 4000; ++i) {
    // Each field cycles at its own period, so the stamps differ from line to line. For example, i
    // = 13 gives month 2, day 14, hour 13, minute 13 and second 91 % 60 = 31, which is
    // "2024-02-14" and "13:13:31".
    const int mo = 1 + i % 12, d = 1 + i % 28, h = i % 24, mi = i % 60, s = (i * 7) % 60;
    const std::string date = "2024-" + two(mo) + "-" + two(d);
    const std::string time = two(h) + ":" + two(mi) + ":" + two(s);
    // The ISO corpus uses only shapes 0 to 3. The mixed corpus uses all ten, and shape 9 is a
    // stack-trace line with no date or time text in it.
    const int shape = iso_only ? i % 4 : i % 10;
    switch (shape) {
      case 0: lines.push_back(date + "T" + time + "Z service started, pid " + std::to_string(i)); break;
      case 1: lines.push_back(date + "T" + time + ".123456+02:00 [worker-3] ERROR request failed"); break;
      case 2: lines.push_back(date + " " + time + ", Info                  CBS    Exec: Processing package"); break;
      case 3: lines.push_back(date + " " + time + ",123 WARN  connection pool exhausted"); break;
      // mo runs from 1 to 12, so mo - 1 always indexes inside months.
      case 4: lines.push_back(std::string(months[mo - 1]) + " " + std::to_string(d) + " " + time + " host sshd[812]: error"); break;
      case 5: lines.push_back("[" + date + " " + time + "] [error] upstream timed out"); break;
      case 6: lines.push_back("INFO  worker-3 " + date + "T" + time + "Z job finished"); break;
      case 7: lines.push_back(two(mo) + "/" + two(d) + "/2024 " + time + " Setup: copying files"); break;
      case 8: lines.push_back("March " + std::to_string(d) + ", 2024 " + time + ".5 application error"); break;
      default: lines.push_back("    at System.Threading.Tasks.Task.Execute() in worker.cs:line " + std::to_string(i)); break;
    }
  }
  return lines;
}

void run(benchmark::State& state, const std::vector<std::string>& lines) {
  ::setenv("TZ", "Europe/Berlin", 1);
  std::size_t found = 0;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      auto t = find_log_time(line);
      // found adds up hits over all iterations. The counter below divides by the iteration count,
      // giving the hits in one pass over the corpus.
      found += t.has_value();
      benchmark::DoNotOptimize(t);
    }
  }
  // One item is one line, so the reported rate is lines per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

void BM_FindLogTimeIso(benchmark::State& state) {
  // Because the corpus is static, it is built once on the first call, outside the timed loop.
  static const auto lines = corpus(true);
  run(state, lines);
}
BENCHMARK(BM_FindLogTimeIso);

void BM_FindLogTimeMixed(benchmark::State& state) {
  static const auto lines = corpus(false);
  run(state, lines);
}
BENCHMARK(BM_FindLogTimeMixed);

}  // namespace
