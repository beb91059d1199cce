// The POSIX facilities read /proc and /sys; here they read a captured tree instead.
#ifndef _WIN32

#include "platform/posix/proc_roots.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "support/temp_dir.h"

namespace mervane_lib::platform {
namespace {

namespace fs = std::filesystem;

// Every test here points ProcRoots at a fresh temporary folder and reads only what it writes
// there. The per-process CPU clock and the monotonic clock are answered from members the test
// sets, so each figure can be worked out by hand.
class FakeRoots : public ::testing::Test {
public:
  void SetUp() override {
    roots_.proc = tmp_.file("proc");
    roots_.sys = tmp_.file("sys");
    // The captured tree's pids are not live processes: their CPU time is what their stat files
    // say, unless a test gives a CPU clock reading; the window is the test's own clock.
    roots_.process_cpu_ns = [this](long pid) -> std::optional<std::uint64_t> {
      // A pid can leave this map between refreshes, as the clock test does, so one process may
      // have a clock reading on one refresh and only ticks on the next.
      auto found = cpu_clock_ns_.find(pid);
      if (found == cpu_clock_ns_.end()) return std::nullopt;
      return found->second;
    };
    // The window starts at one second and moves only through pass_ticks.
    roots_.monotonic_ns = [this] { return now_ns_; };
  }

  void write(const std::string& rel, const std::string& text) { tmp_.write(rel, text); }

  // Builds a stat line whose 14th field (utime) is ticks, 15th (stime) is 0, 22nd (starttime) is
  // start and 24th (rss) is rss. The pid inside it is always 7, whatever folder it is written to,
  // and comm is pasted in raw.
  static std::string pid_stat(const std::string& comm, unsigned ticks, unsigned start, unsigned rss) {
    return "7 (" + comm + ") S 1 7 7 0 -1 0 0 0 0 0 " + std::to_string(ticks) + " 0 0 0 20 0 1 0 " +
           std::to_string(start) + " 1000 " + std::to_string(rss) + " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
  }
  // Builds /proc/stat with busy as user time and idle as idle time, and two cpuN lines so the
  // processor count is 2.
  static std::string stat(unsigned busy, unsigned idle) {
    return "cpu  " + std::to_string(busy) + " 0 0 " + std::to_string(idle) +
           " 0 0 0 0 0 0\ncpu0 0 0 0 0\ncpu1 0 0 0 0\n";
  }

  // Moves the test's clock on by that many ticks of 10 ms.
  void pass_ticks(std::uint64_t ticks) { now_ns_ += ticks * 10'000'000ull; }

  test_support::TempDir tmp_;
  // Binds to tmp_'s path, so tmp_ must stay declared before it and be built first.
  const fs::path& dir_ = tmp_.path();
  ProcRoots roots_;
  std::uint64_t now_ns_ = 1'000'000'000ull;
  // Per-pid CPU clock readings in nanoseconds, read by process_cpu_ns.
  std::map<long, std::uint64_t> cpu_clock_ns_;
};

TEST_F(FakeRoots, ProcessListCpuSharesAndEndedProcesses) {
  write("proc/stat", stat(1000, 1000));
  write("proc/meminfo", "MemTotal: 16777216 kB\nMemAvailable: 4194304 kB\n");
  write("proc/100/stat", pid_stat("steady worker", 500, 10, 10));
  write("proc/200/stat", pid_stat("restarted", 900, 20, 30));
  write("proc/300/stat", pid_stat("ends", 50, 30, 1));
  // Not a number, so not a process: the three numbered folders are the whole list.
  write("proc/kernel/stat", pid_stat("not a pid", 0, 0, 0));
  auto info = open_system_info_at(roots_);

  // 16777216 kB times 1024 is 16 GiB; 4194304 kB is 4 GiB.
  EXPECT_EQ(info->total_memory(), 16ull << 30);
  EXPECT_EQ(info->available_memory(), 4ull << 30);
  ASSERT_EQ(info->processes().size(), 3u);
  for (const auto& p : info->processes()) EXPECT_EQ(p.cpu_percent, 0.0f) << "no earlier refresh to measure from";

  // 400 ticks pass on two processors: 200 ticks of wall time.
  write("proc/stat", stat(1300, 1100));
  pass_ticks(200);
  write("proc/100/stat", pid_stat("steady worker", 600, 10, 10));
  write("proc/200/stat", pid_stat("restarted", 40, 25, 30));  // same pid, a new process
  fs::remove_all(dir_ / "proc/300");                          // ended
  fs::create_directories(dir_ / "proc/500");                  // ended between listing and reading
  write("proc/400/stat", pid_stat("new\xFF", 80, 40, 5));
  info->refresh_processes();
  info->refresh_cpu();

  std::map<std::string, ProcessInfo> by_name;
  for (const auto& p : info->processes()) by_name[p.name] = p;
  // Three, not five: pid 300's folder is gone and pid 500's has no stat file.
  ASSERT_EQ(by_name.size(), 3u);
  // 600 - 500 = 100 ticks of CPU over 200 ticks of wall time gives 50 %, measured against wall
  // time rather than split between the two processors.
  EXPECT_FLOAT_EQ(by_name["steady worker"].cpu_percent, 50.0f);
  // Its start time went from 20 to 25, so its drop from 900 to 40 ticks is not taken as a delta;
  // it counts as newly seen and shows 0.
  EXPECT_EQ(by_name["restarted"].cpu_percent, 0.0f);
  // The name's invalid byte comes back as the UTF-8 replacement character; a first sighting shows
  // 0.
  EXPECT_EQ(by_name["new\xEF\xBF\xBD"].cpu_percent, 0.0f);
  // rss 30 pages against 10.
  EXPECT_EQ(by_name["restarted"].memory_bytes, 3 * by_name["steady worker"].memory_bytes);
  EXPECT_GT(by_name["steady worker"].memory_bytes, 0u);
  EXPECT_FLOAT_EQ(info->cpu_usage(), 75.0f);  // 300 busy of 400

  // A file already read once that now gives nothing is a process that ended.
  write("proc/100/stat", "");
  info->refresh_processes();
  // Only restarted and the new process remain.
  EXPECT_EQ(info->processes().size(), 2u);
}

TEST_F(FakeRoots, ProcessCpuClockIsPreferredToTickCounts) {
  write("proc/stat", stat(1000, 1000));
  write("proc/100/stat", pid_stat("fine", 500, 10, 10));
  write("proc/200/stat", pid_stat("clock lost", 500, 20, 10));
  write("proc/300/stat", pid_stat("ticks only", 500, 30, 10));
  cpu_clock_ns_[100] = 5'000'000'000ull;
  cpu_clock_ns_[200] = 5'000'000'000ull;
  auto info = open_system_info_at(roots_);
  auto percent_by_name = [&] {
    std::map<std::string, float> by_name;
    for (const auto& p : info->processes()) by_name[p.name] = p.cpu_percent;
    return by_name;
  };

  // 30 ms later. The clock says 29 ms where the ticks, cut to whole ones, say 20.
  pass_ticks(3);
  cpu_clock_ns_[100] += 29'000'000ull;
  write("proc/100/stat", pid_stat("fine", 502, 10, 10));
  cpu_clock_ns_.erase(200);
  write("proc/200/stat", pid_stat("clock lost", 503, 20, 10));
  write("proc/300/stat", pid_stat("ticks only", 503, 30, 10));
  info->refresh_processes();
  auto first = percent_by_name();
  // 29 ms of clock over a 30 ms window is 96.67 %, where the two whole ticks of the stat file
  // would give 66.67 %.
  EXPECT_NEAR(first["fine"], 96.67f, 0.01f);
  EXPECT_EQ(first["clock lost"], 0.0f) << "a clock reading and a tick count are not compared";
  // No clock reading ever: 3 ticks over 3 ticks of window gives 100 %.
  EXPECT_FLOAT_EQ(first["ticks only"], 100.0f);

  pass_ticks(2);
  write("proc/200/stat", pid_stat("clock lost", 504, 20, 10));
  info->refresh_processes();
  // Now both readings are tick counts: 503 to 504 is 1 tick over 2, which gives 50 %.
  EXPECT_FLOAT_EQ(percent_by_name()["clock lost"], 50.0f);
}

// Many processes over several refreshes, some ending, some new, one pid reused: each keeps its
// own figures whatever order the directory lists them in. `descriptor_limit` (when not 0) is
// the open-file limit while the handle is made, which bounds how many stat files it keeps open.
void check_many_processes(FakeRoots& t, rlim_t descriptor_limit);

// 0 leaves the open-file limit as the test runner set it.
TEST_F(FakeRoots, ManyProcessesKeepTheirOwnFiguresAcrossRefreshes) { check_many_processes(*this, 0); }

// With room for fewer kept files than there are processes, the rest are opened afresh on each
// refresh and give the same figures.
TEST_F(FakeRoots, ManyProcessesWithFewDescriptorsToSpare) { check_many_processes(*this, 64); }

// The stat files kept open between refreshes leave 256 descriptors of the open-file limit to the
// rest of the program however many processes run: a pass's dozen probe connections, its database
// connections and the files it reads must never fail for want of one.
TEST_F(FakeRoots, KeptStatFilesLeaveTheRestOfTheDescriptorLimit) {
  write("proc/stat", stat(1000, 1000));
  for (int pid = 1; pid <= 300; ++pid) write("proc/" + std::to_string(pid) + "/stat", pid_stat("p", 0, 1, 1));
  const std::string stat_files = (dir_ / "proc").string() + "/";
  // Counts this process's descriptors that lead to a per-pid stat file under the captured proc
  // root, leaving out the system-wide proc/stat.
  auto kept_stat_files = [&] {
    int kept = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      const std::string target = fs::read_symlink(fd.path(), error).string();
      if (!error && target.starts_with(stat_files) && target.ends_with("/stat") && target != stat_files + "stat") ++kept;
    }
    return kept;
  };
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct Case {
    rlim_t limit;
    int kept;
  };
  // Kept files are what the limit leaves above 256, up to one per process: 300 - 256 = 44, and at
  // 1024 all 300 are kept; at 256 or less none are.
  const Case cases[] = {{48, 0}, {64, 0}, {128, 0}, {256, 0}, {300, 44}, {1024, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    // A soft limit cannot be raised above the hard one, so such cases are skipped.
    if (saved.rlim_max != RLIM_INFINITY && c.limit > saved.rlim_max) continue;
    rlimit lowered = saved;
    lowered.rlim_cur = c.limit;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    auto info = open_system_info_at(roots_);
    info->refresh_processes();
    // The lower limit covers only opening and the first refresh; what was kept then is what gets
    // counted once it is restored.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    // Every process is still listed however few files were kept.
    EXPECT_EQ(info->processes().size(), 300u);
    EXPECT_EQ(kept_stat_files(), c.kept);
  }
}

void check_many_processes(FakeRoots& t, rlim_t descriptor_limit) {
  auto& dir_ = t.dir_;
  auto write = [&](const std::string& rel, const std::string& text) { t.write(rel, text); };
  auto name = [](int pid) { return "p" + std::to_string(pid); };
  std::map<int, std::pair<unsigned, unsigned>> live;  // pid -> (start, ticks)
  auto put = [&](int pid, unsigned start, unsigned ticks) {
    live[pid] = {start, ticks};
    // rss is the pid itself, so memory_bytes divided by the pid gives the same page size for every
    // process.
    write("proc/" + std::to_string(pid) + "/stat", FakeRoots::pid_stat(name(pid), ticks, start, static_cast<unsigned>(pid)));
  };
  auto end = [&](int pid) {
    live.erase(pid);
    fs::remove_all(dir_ / "proc" / std::to_string(pid));
  };
  write("proc/stat", FakeRoots::stat(1000, 1000));
  // Pids 1 to 60, each started at its own pid and with no ticks yet.
  for (int pid = 1; pid <= 60; ++pid) put(pid, static_cast<unsigned>(pid), 0);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  if (descriptor_limit) {
    rlimit lowered = saved;
    lowered.rlim_cur = descriptor_limit;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  }
  auto open_descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  // Counted with the lowered limit in force, so the difference is what opening the handle kept.
  const auto open_before = open_descriptors();
  auto info = open_system_info_at(t.roots_);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  if (descriptor_limit) {
    // Fewer than 60 new descriptors means at least one of the 60 stat files was not held open.
    EXPECT_LT(open_descriptors() - open_before, 60) << "not every stat file is kept open";
  }
  ASSERT_EQ(info->processes().size(), 60u);

  unsigned busy = 1000;
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    // 400 ticks on two processors: 200 ticks of wall time; a process using `pid` ticks shows pid/2 %.
    busy += 400;
    write("proc/stat", FakeRoots::stat(busy, 1000));
    t.pass_ticks(200);
    std::map<std::string, float> expected;
    std::map<int, std::pair<unsigned, unsigned>> before = live;
    for (const auto& [pid, figures] : before) {
      // In round 1 this ends pids 1, 8, 15 and so on up to 57.
      if (pid % 7 == round) {
        end(pid);
      } else if (pid == 10 * round) {
        put(pid, figures.first + 1000, 5);  // the pid now names a newer process
        expected[name(pid)] = 0.0f;
      } else {
        put(pid, figures.first, figures.second + static_cast<unsigned>(pid));
        // It gains pid ticks over 200 ticks of wall time: pid 40 gains 40 ticks, which gives 20 %.
        expected[name(pid)] = static_cast<float>(pid) / 2.0f;
      }
    }
    // Five new pids a round, 70 to 74, then 80 to 84, then 90 to 94, all shown at 0 when first
    // seen.
    for (int pid = 60 + 10 * round; pid < 65 + 10 * round; ++pid) {
      put(pid, static_cast<unsigned>(pid), 7);
      expected[name(pid)] = 0.0f;
    }
    info->refresh_processes();

    std::map<std::string, float> got;
    std::set<std::uint64_t> page_sizes;  // a process of pid n has n resident pages
    for (const auto& p : info->processes()) {
      got[p.name] = p.cpu_percent;
      page_sizes.insert(p.memory_bytes / static_cast<std::uint64_t>(std::stoi(p.name.substr(1))));
    }
    // One page size for all means no process was given another's rss, whatever order the folder
    // listed them in.
    EXPECT_EQ(page_sizes.size(), 1u);
    EXPECT_GT(*page_sizes.begin(), 0u);
    // Equal counts mean ended processes are gone and new ones are present.
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& [n, percent] : expected) EXPECT_FLOAT_EQ(got[n], percent) << n;
  }
}

// Nothing is written under either root, so every read fails, yet each query must still answer with
// zero or an empty list.
TEST_F(FakeRoots, UnreadableTreeGivesZerosNotFailures) {
  auto info = open_system_info_at(roots_);
  info->refresh_cpu();
  info->refresh_memory();
  info->refresh_processes();
  EXPECT_EQ(info->cpu_usage(), 0.0f);
  EXPECT_EQ(info->total_memory(), 0u);
  EXPECT_TRUE(info->processes().empty());
  EXPECT_TRUE(info->list_disks().empty());
}

TEST_F(FakeRoots, DisksSkipPseudoFileSystemsAndReadRemovableFromTheParentDevice) {
  fs::create_directories(dir_ / "mnt/fixed");
  fs::create_directories(dir_ / "mnt/usb stick");
  std::string fixed = (dir_ / "mnt/fixed").string();
  // mountinfo writes a blank in a mount point as \040, and the disk's mount point must come back
  // with the blank.
  std::string usb = (dir_ / "mnt/usb\\040stick").string();
  // proc is a pseudo file system and /no/such/mount does not exist, so only the two folders made
  // above are listed, in this order.
  write("proc/self/mountinfo",
        "21 27 0:20 / /proc rw - proc proc rw\n"
        "27 1 254:0 / " + fixed + " rw - ext4 /dev/vda rw\n"
        "28 27 8:17 / " + usb + " rw - vfat /dev/sdb1 rw\n"
        "29 27 8:32 / /no/such/mount rw - ext4 /dev/sdc rw\n");
  write("sys/devices/vda/removable", "0\n");
  write("sys/devices/sdb/removable", "1\n");
  // 8:17 links to partition sdb1, which has no removable file of its own, so the flag must be read
  // from its parent, sdb.
  fs::create_directories(dir_ / "sys/devices/sdb/sdb1");
  fs::create_directories(dir_ / "sys/dev/block");
  fs::create_directory_symlink(dir_ / "sys/devices/vda", dir_ / "sys/dev/block/254:0");
  fs::create_directory_symlink(dir_ / "sys/devices/sdb/sdb1", dir_ / "sys/dev/block/8:17");

  auto disks = open_system_info_at(roots_)->list_disks();
  ASSERT_EQ(disks.size(), 2u);
  EXPECT_EQ(disks[0].mount_point, fixed);
  EXPECT_FALSE(disks[0].removable);
  // Sizes are those of the real file system holding the temporary folder.
  EXPECT_GT(disks[0].total_bytes, 0u);
  EXPECT_LE(disks[0].available_bytes, disks[0].total_bytes);
  EXPECT_EQ(disks[1].mount_point, (dir_ / "mnt/usb stick").string());
  EXPECT_TRUE(disks[1].removable);
}

TEST_F(FakeRoots, WifiStates) {
  // A level of -69 dBm gives 2 × (-69 + 100) = 62 %.
  const char* wireless =
      "Inter-| sta-|   Quality        |\n face | tus | link level noise |\n"
      " wlan0: 0000   54.  -69.  -256        0      0      0      0     18        0\n";
  struct Case {
    const char* name;
    const char* iface;  // nullptr: only a wired interface
    const char* operstate;
    bool present, connected;
    std::optional<float> signal;
  } cases[] = {
      {"no wireless hardware", nullptr, "up", false, false, std::nullopt},
      {"present, not associated", "wlan0", "dormant", true, false, std::nullopt},
      {"present, switched off", "wlan0", "down", true, false, std::nullopt},
      {"connected", "wlan0", "up\n", true, true, 62.0f},
      {"connected, no quality line", "wlp3s0", "up", true, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared each round so no interface folder from an earlier case remains.
    fs::remove_all(dir_ / "sys");
    write("sys/class/net/eth0/operstate", "up\n");
    write("proc/net/wireless", wireless);
    if (c.iface) {
      std::string base = std::string("sys/class/net/") + c.iface;
      // The wireless subfolder marks an interface as Wi-Fi; eth0, though up, has none, so on its
      // own it gives no adapter.
      fs::create_directories(dir_ / base / "wireless");
      write(base + "/operstate", c.operstate);
    }
    WifiStatus s = query_wifi_status_at(roots_);
    EXPECT_EQ(s.adapter_present, c.present);
    EXPECT_EQ(s.connected, c.connected);
    // Only operstate up, with or without a line feed, counts as connected, and a signal figure
    // comes only with a connection and a matching line in proc/net/wireless.
    EXPECT_EQ(s.signal_percent, c.signal);
  }
}

TEST_F(FakeRoots, TrayProcessIsALiveWholeProcessWithTheTraysName) {
  struct Case {
    const char* what;
    const char* name;  // nullptr: no such process
    std::uint32_t tgid;
    const char* state;
    bool tray;
  } cases[] = {
      {"the tray application", "mervane", 4321, "S (sleeping)", true},
      {"running on a CPU", "mervane", 4321, "R (running)", true},
      {"waiting on the disk", "mervane", 4321, "D (disk sleep)", true},
      {"stopped by a signal", "mervane", 4321, "T (stopped)", true},
      {"exited, not yet reaped", "mervane", 4321, "Z (zombie)", false},
      {"exited, being torn down", "mervane", 4321, "X (dead)", false},
      {"spaces around the name", " mervane ", 4321, "S (sleeping)", true},
      {"a tab after the name, printed as it is", "mervane\t", 4321, "S (sleeping)", false},
      {"a line feed after the name, printed escaped", "mervane\\n", 4321, "S (sleeping)", false},
      {"a longer name, cut to 15 bytes", "mervane-tray-lo", 4321, "S (sleeping)", false},
      {"another name that begins the same", "mervanex", 4321, "S (sleeping)", false},
      {"other letter case", "Mervane", 4321, "S (sleeping)", false},
      {"a thread of another process", "mervane", 4000, "S (sleeping)", false},
      {"a zombie of another name", "other", 4321, "Z (zombie)", false},
      {"no such process", nullptr, 0, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole proc folder goes each round, so the last case finds no status file at all.
    fs::remove_all(dir_ / "proc");
    if (c.name)
      write("proc/4321/status", std::string("Name:\t") + c.name + "\nUmask:\t0022\n" +
                                    (c.state ? std::string("State:\t") + c.state + "\n" : std::string()) +
                                    "Tgid:\t" + std::to_string(c.tgid) + "\nNgid:\t0\nPid:\t4321\nPPid:\t1\n");
    // It is the tray only if Name, with outer spaces trimmed but not tabs, is exactly mervane in
    // that letter case, Tgid equals the pid, and State is neither Z nor X.
    EXPECT_EQ(is_tray_process_at(roots_, 4321), c.tray);
  }
}

}  // namespace
}  // namespace mervane_lib::platform

#endif
