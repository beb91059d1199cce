// One whole scan pass on the real machine figures: two loopback latency targets, two event-log
// channels served by a fake utility, and four watched files, each with 1 MiB appended before
// the pass (or nothing, for the cost of a quiet pass). The sample's 200 ms pause is replaced by
// no wait, so real time and process CPU time (user + system) are the pass's own work. Writing the
// appended text and the fake events is done with the timer paused. Peak RSS is the process's
// high-water mark after the runs, and before the first pass for comparison. The fake utility's
// own processes are not counted: RUSAGE_SELF leaves children out. The loopback HTTP server runs
// in a child process too, so that its work is not counted as the pass's.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>

#include "engine/metrics_sample.h"
#include "platform/environment.h"
#include "rules/scan_engine.h"
#include "store/store.h"
#include "support/fake_event_xml.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace mervane_lib;
namespace fs = std::filesystem;

constexpr const char* kFakeUtility = R"(#!/bin/sh
cat "$(dirname "$0")/$2.xml" 2>/dev/null
exit 0
)";

std::string log_text(std::size_t bytes, unsigned seed) {
  static const char* kPlain[] = {
      "2026-03-01 10:15:30.123 [worker-3] INFO request served path=/api/items status=200 took=12ms\n",
      "Mar  1 10:15:31 host systemd[1]: Started Session 42 of user alice.\n",
      "2026-03-01T10:15:32Z level=info msg=\"cache warmed\" entries=1024\n",
      "[2026-03-01 10:15:33] scheduler: job nightly-backup queued for 02:00\n",
  };
  static const char* kConcerning[] = {
      "2026-03-01 10:15:35 [worker-1] ERROR Failed to open /var/lib/app/db.lock: permission denied\n",
      "Mar  1 10:15:36 host kernel: EXT4-fs error (device sda1): htree_dirblock_to_tree: bad entry\n",
  };
  std::mt19937 rng(seed);
  std::string text;
  while (text.size() < bytes) {
    if (rng() % 100 == 0) text += kConcerning[rng() % 2];
    else text += kPlain[rng() % 4];
  }
  return text;
}

// The 40 newest events of a channel, newest first.
std::string channel_events(std::int64_t newest) {
  std::string xml;
  for (std::int64_t r = newest; r > newest - 40; --r)
    xml += test_support::event_xml(r, static_cast<std::uint32_t>(7 + r % 3), "Disk", static_cast<int>(2 + r % 2));
  return xml;
}

// A loopback server answering 200 to every request, in a process of its own: it ends when this
// process closes its end of the pipe or is destroyed.
class ServerProcess {
public:
  ServerProcess() {
    int port_pipe[2], stop_pipe[2];
    if (::pipe(port_pipe) != 0 || ::pipe(stop_pipe) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(port_pipe[0]);
      ::close(stop_pipe[1]);
      {
        mervane_lib::test_support::LoopbackHttpServer server(
            [](const mervane_lib::test_support::ReceivedRequest&) { return mervane_lib::test_support::CannedReply::text(200, "ok"); });
        std::uint16_t port = server.port();
        (void)!::write(port_pipe[1], &port, sizeof port);
        char byte;
        while (::read(stop_pipe[0], &byte, 1) > 0) {
        }
      }
      ::_exit(0);
    }
    ::close(port_pipe[1]);
    ::close(stop_pipe[0]);
    stop_fd_ = stop_pipe[1];
    if (::read(port_pipe[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
    ::close(port_pipe[0]);
  }
  ~ServerProcess() {
    if (stop_fd_ >= 0) ::close(stop_fd_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  std::string url(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }

private:
  pid_t pid_ = -1;
  int stop_fd_ = -1;
  std::uint16_t port_ = 0;
};

class Bench {
public:
  Bench() {
    platform::set_env("MERVANE_DATA_DIR", tmp_.file("data"));
    tmp_.write("tools/wevtutil", kFakeUtility);
    fs::permissions(tmp_.file("tools/wevtutil"), fs::perms::owner_all);
    platform::set_env("PATH", tmp_.file("tools") + ":" + platform::get_env("PATH").value_or("/usr/bin:/bin"));
    for (int i = 0; i < 4; ++i) files_.push_back(tmp_.write(fmt::format("logs/app{}.log", i), log_text(64 << 10, i)));
    write_events();
    store_.emplace(std::move(*store::Store::open(tmp_.file("data/mervane.db"))));
    AppSettings s = *store_->load_settings();
    s.latency_targets = {LatencyTarget::make(server_.url("/a"), "a"), LatencyTarget::make(server_.url("/b"), "b")};
    s.event_channels = {"System", "Application"};
    s.file_log_paths = files_;
    s.excluded_log_paths = {};
    (void)store_->save_settings(s);
    environment_ = engine::live_sample_environment();
    environment_.pause = [](std::chrono::milliseconds) {};
    (void)engine_.run_scan_pass(*store_, environment_);  // baseline: cursors, bookmarks, playbooks
  }

  void append_to_each_file(std::size_t bytes) {
    for (std::size_t i = 0; i < files_.size(); ++i)
      std::ofstream(files_[i], std::ios::binary | std::ios::app) << log_text(bytes, ++seed_);
  }
  void add_events(std::int64_t count) {
    newest_ += count;
    write_events();
  }
  bool pass() {
    auto outcome = engine_.run_scan_pass(*store_, environment_);
    if (!outcome) return false;
    for (const auto& probe : outcome->health.metrics.latency) probes_failed += probe.ok ? 0 : 1;
    return true;
  }
  std::int64_t probes_failed = 0;

private:
  void write_events() {
    tmp_.write("tools/System.xml", channel_events(newest_));
    tmp_.write("tools/Application.xml", channel_events(newest_));
  }

  test_support::TempDir tmp_;
  ServerProcess server_;
  std::vector<std::string> files_;
  std::optional<store::Store> store_;
  rules::ScanEngine engine_;
  engine::SampleEnvironment environment_;
  std::int64_t newest_ = 1000;
  unsigned seed_ = 100;
};

double peak_rss_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

void BM_ScanPass(benchmark::State& state) {
  const std::size_t appended = static_cast<std::size_t>(state.range(0)) << 20;
  const double rss_before = peak_rss_mib();
  Bench bench;
  std::int64_t failed = 0;
  for (auto _ : state) {
    if (appended > 0) {
      state.PauseTiming();
      bench.append_to_each_file(appended);
      bench.add_events(5);
      state.ResumeTiming();
    }
    if (!bench.pass()) ++failed;
  }
  state.counters["failed"] = static_cast<double>(failed);
  state.counters["probes_failed"] = static_cast<double>(bench.probes_failed);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
  state.counters["peak_rss_before_MiB"] = rss_before;
}
BENCHMARK(BM_ScanPass)
    ->ArgName("appended_MiB")
    ->Arg(0)
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
#endif
