// The /proc parsers exist only in the POSIX build.
#ifndef _WIN32

#include "platform/posix/proc_text.h"

#include <gtest/gtest.h>

namespace mervane_lib::platform::proc {
namespace {

TEST(ProcText, StatCpuSumsStatesAndCountsProcessors) {
  const char* stat =
      "cpu  4705 150 1120 16250 520 0 35 7 300 0\n"
      "cpu0 2350 75 560 8125 260 0 17 3 150 0\n"
      "cpu1 2355 75 560 8125 260 0 18 4 150 0\n"
      "intr 114930548 113199788 3 0 5\n"
      "ctxt 1990473\n";
  // The totals come from the aggregate cpu line alone.
  auto t = parse_stat_cpu(stat);
  ASSERT_TRUE(t);
  // Guest time is already inside user time and is not added again.
  EXPECT_EQ(t->total, 4705u + 150 + 1120 + 16250 + 520 + 0 + 35 + 7);
  // The total adds the first eight numbers, and idle adds the 4th and 5th, which are idle and
  // iowait.
  EXPECT_EQ(t->idle, 16250u + 520);
  // One per cpuN line; with none, as in the four-state line below, the count is 0.
  EXPECT_EQ(t->cpu_count, 2u);

  // Old kernels print only four states.
  auto old = parse_stat_cpu("cpu 10 0 5 85\n");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->total, 100u);
  EXPECT_EQ(old->idle, 85u);
  EXPECT_EQ(old->cpu_count, 0u);

  // No line starting with cpu means no reading.
  EXPECT_FALSE(parse_stat_cpu(""));
  EXPECT_FALSE(parse_stat_cpu("intr 1 2 3\n"));
}

// Values are in kB and come back times 1024. Without MemAvailable, MemFree stands as available,
// and a field that is missing or not a number gives 0.
TEST(ProcText, MeminfoPrefersMemAvailable) {
  struct Case {
    const char* text;
    std::uint64_t total, available;
  } cases[] = {
      {"MemTotal:       16384 kB\nMemFree:         1024 kB\nMemAvailable:    4096 kB\n", 16384 * 1024, 4096 * 1024},
      {"MemTotal:       16384 kB\nMemFree:         1024 kB\n", 16384 * 1024, 1024 * 1024},
      {"MemAvailable: 4096 kB\n", 0, 4096 * 1024},
      {"", 0, 0},
      {"MemTotal: garbage kB\nMemAvailable:\n", 0, 0},
  };
  for (const auto& c : cases) {
    auto m = parse_meminfo(c.text);
    EXPECT_EQ(m.total_bytes, c.total) << c.text;
    EXPECT_EQ(m.available_bytes, c.available) << c.text;
  }
}

TEST(ProcText, PidStatNamesWithBlanksParenthesesAndNewlines) {
  // 52 fields as the kernel prints them; utime 14th, stime 15th, starttime 22nd, rss 24th.
  auto line = [](const std::string& comm, const std::string& rss) {
    return "1234 (" + comm + ") S 1 1234 1234 0 -1 4194560 500 0 0 0 70 30 0 0 20 0 1 0 8800 12345678 " + rss +
           " 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
  };
  struct Case {
    std::string comm;
    std::string rss;
    std::uint64_t rss_pages;
  } cases[] = {
      {"bash", "250", 250},
      {"Web Content", "9000", 9000},
      {"a) (b", "1", 1},
      {"weird)\nname", "2", 2},
      {"kworker/0:1", "0", 0},
      {"", "-3", 0},  // a negative rss never wraps round
  };
  for (const auto& c : cases) {
    const std::string text = line(c.comm, c.rss);  // the parsed name points into it
    auto st = parse_pid_stat(text);
    // Names holding ") (" or a line feed still parse whole, so the name cannot end at the first
    // ")" after it opens.
    ASSERT_TRUE(st) << c.comm;
    EXPECT_EQ(st->comm, c.comm);
    // cpu_ticks is utime plus stime, 70 + 30.
    EXPECT_EQ(st->cpu_ticks, 100u) << c.comm;
    EXPECT_EQ(st->start_time, 8800u) << c.comm;
    EXPECT_EQ(st->rss_pages, c.rss_pages) << c.comm;
  }
  // A file cut short (the process ended while it was read) is no process.
  EXPECT_FALSE(parse_pid_stat(""));
  EXPECT_FALSE(parse_pid_stat("1234 (bash) S 1 1234"));
  // Without parentheses round the name there is no process, even with enough fields.
  EXPECT_FALSE(parse_pid_stat("1234 bash S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23"));
}

TEST(ProcText, MountinfoAndWhichMountsAreDisks) {
  const char* text =
      "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
      "22 27 0:21 / /sys rw,relatime shared:7 - sysfs sysfs rw\n"
      "23 27 0:6 / /dev rw,relatime - devtmpfs udev rw,size=1k\n"
      "25 23 0:23 / /dev/shm rw,relatime - tmpfs tmpfs rw\n"
      "27 1 254:0 / / rw,relatime shared:1 master:2 - ext4 /dev/vda rw,discard\n"
      "28 27 8:17 / /media/usb\\040stick rw - vfat /dev/sdb1 rw\n"
      "29 27 0:45 / /home rw - btrfs /dev/nvme0n1p3 rw,subvol=/home\n"
      "30 27 7:3 / /snap/core/1 ro - squashfs /dev/loop3 ro\n"
      "31 27 0:50 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw,lowerdir=/a\n"
      "32 27 0:51 / /tank rw - zfs tank/data rw\n"
      "33 27 0:52 / /mnt/share rw - nfs4 server:/export rw\n"
      "34 27 0:53 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
      "truncated line\n";
  // Pseudo file systems are kept here too; only is_disk_mount filters them.
  auto mounts = parse_mountinfo(text);
  // Thirteen lines give twelve mounts: the line with too few fields is dropped.
  ASSERT_EQ(mounts.size(), 12u);
  // Major and minor come from the third field, 254:0.
  EXPECT_EQ(mounts[4].major, 254u);
  EXPECT_EQ(mounts[4].minor, 0u);
  EXPECT_EQ(mounts[4].mount_point, "/");
  EXPECT_EQ(mounts[4].fs_type, "ext4");
  EXPECT_EQ(mounts[4].source, "/dev/vda");
  EXPECT_EQ(mounts[5].mount_point, "/media/usb stick");

  std::vector<std::string> disks;
  for (const auto& m : mounts)
    if (is_disk_mount(m)) disks.push_back(m.mount_point);
  // ext4, vfat, btrfs and zfs count as disks; proc, sysfs, devtmpfs, tmpfs, squashfs, overlay,
  // nfs4 and cgroup2 do not.
  EXPECT_EQ(disks, (std::vector<std::string>{"/", "/media/usb stick", "/home", "/tank"}));
}

TEST(ProcText, NetWirelessQuality) {
  const char* text =
      "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
      " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n"
      " wlan0: 0000   54.  -56.  -256        0      0      0      0     18        0\n"
      "wlp2s0: 0000   70.  -40.  -256        0      0      0      0      0        0\n"
      " wlan1: 0000   35    0     0          0      0      0      0      0        0\n"
      " wlan2: 0000   54.  -101.  -256       0      0      0      0      0        0\n";
  // A dBm level maps to 2 × (level + 100), held within 0 to 100, so -101 gives 0. An interface
  // name must match whole, so wlan finds none.
  struct Case {
    const char* name;
    std::optional<float> quality;
  } cases[] = {
      {"wlan0", 88.0f},   // 2 * (-56 + 100)
      {"wlp2s0", 100.0f},  // stronger than -50 dBm is full quality
      {"wlan1", 50.0f},   // no dBm level: link 35 of 70
      {"wlan2", 0.0f},
      {"wlan", std::nullopt},
      {"eth0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_net_wireless_quality(text, c.name), c.quality) << c.name;
  EXPECT_EQ(parse_net_wireless_quality("", "wlan0"), std::nullopt);
}

}  // namespace
}  // namespace mervane_lib::platform::proc

#endif
