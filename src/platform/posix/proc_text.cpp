/*
 * Parses the text of /proc files into the header's structs; each function takes the whole file
 * contents and returns only what it found. Shared helpers split lines on '\n' and fields on
 * blanks, and most numbers go through std::from_chars, so a field with trailing characters reads
 * as absent or, through value_or, as 0. CpuTimes, MemInfo and MountEntry own their data, but
 * PidStat::comm and PidStatus::name are views into the text passed in, so that text must outlive
 * them. No function keeps state between calls.
 */
#include "platform/posix/proc_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/text.h"

namespace mervane_lib::platform::proc {

namespace {

// Only these four characters count as blanks; a form feed or vertical tab stays inside a field.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Splits on runs of blanks, dropping empty pieces.
std::vector<std::string_view> split_blanks(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    // A trailing run of blanks leaves i equal to start, so no empty piece is pushed: "  a  b "
    // gives {"a", "b"}.
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// Calls f on each line without its '\n'. Empty lines between newlines are passed as empty views,
// and a final line with no newline is still passed, but a trailing '\n' adds no extra empty line
// because the loop stops once the text is empty.
template <typename F>
void for_each_line(std::string_view text, F&& f) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    f(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

std::optional<std::uint64_t> to_u64(std::string_view s) {
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // An empty string, a sign, an overflow or any trailing character gives nothing: "12kB" is
  // rejected, "12" gives 12.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// A signed field such as rss, where the kernel may print a negative number.
std::uint64_t to_u64_clamped(std::string_view s) {
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Unlike to_u64, trailing characters are accepted; a failed parse or a negative value becomes 0,
  // so "-3" gives 0.
  if (ec != std::errc() || v < 0) return 0;
  return static_cast<std::uint64_t>(v);
}

// /proc/net/wireless prints "54." when the value was updated since the last read.
std::optional<double> to_double_dotted(std::string_view s) {
  // Only one trailing dot is removed, so "54." reads as 54 and "-256." as -256.
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Mount points escape blank, tab, newline and backslash as \ooo.
std::string decode_octal_escapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  for (size_t i = 0; i < s.size(); ++i) {
    // An escape is a backslash followed by exactly three octal digits, and i + 3 < size keeps all
    // three inside the string. "a\040b" becomes "a b" because 0<<6 | 4<<3 | 0 is 32. A lone
    // backslash, or one followed by "09", is copied as it is.
    if (s[i] == '\\' && i + 3 < s.size() && octal(s[i + 1]) && octal(s[i + 2]) && octal(s[i + 3])) {
      out.push_back(static_cast<char>(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0')));
      // Skips the first two digits here; the loop's ++i passes the third.
      i += 3;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace

std::optional<CpuTimes> parse_stat_cpu(std::string_view stat_text) {
  std::optional<CpuTimes> out;
  unsigned cpus = 0;
  for_each_line(stat_text, [&](std::string_view line) {
    // Lines not starting with "cpu" are ignored, and each "cpuN" line only raises the count.
    if (!starts_with(line, "cpu")) return;
    if (line.size() > 3 && line[3] >= '0' && line[3] <= '9') {
      ++cpus;
      return;
    }
    // Only the first aggregate "cpu " line is used; a bare "cpu" or a line such as "cpux" is
    // ignored.
    if (out || line.size() < 4 || !is_space(line[3])) return;
    auto fields = split_blanks(line.substr(3));
    // user nice system idle iowait irq softirq steal [guest guest_nice]
    std::uint64_t values[8] = {};
    // Reads at most eight fields, so guest and guest_nice are left out, and a field that does not
    // parse counts as 0. The size check after this loop then drops lines with fewer than four
    // values.
    for (size_t i = 0; i < 8 && i < fields.size(); ++i) values[i] = to_u64(fields[i]).value_or(0);
    if (fields.size() < 4) return;
    CpuTimes t;
    for (std::uint64_t v : values) t.total += v;
    // Idle plus iowait. With the fields "10 0 5 80 5 0 0 0", total is 100 and idle is 85.
    t.idle = values[3] + values[4];
    out = t;
  });
  // cpu_count is set only when the aggregate line was found, and it counts every cpuN line,
  // whether it comes before or after that line.
  if (out) out->cpu_count = cpus;
  return out;
}

MemInfo parse_meminfo(std::string_view meminfo_text) {
  MemInfo info;
  std::optional<std::uint64_t> available, free;
  for_each_line(meminfo_text, [&](std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view key = line.substr(0, colon);
    auto fields = split_blanks(line.substr(colon + 1));
    if (fields.empty()) return;
    auto kib = to_u64(fields[0]);
    if (!kib) return;
    // The first value field is taken as KiB whatever unit follows it, so "MemTotal: 2048 kB" gives
    // 2097152 bytes. A later line with the same key overwrites an earlier one.
    std::uint64_t bytes = *kib * 1024;
    if (key == "MemTotal") info.total_bytes = bytes;
    else if (key == "MemAvailable") available = bytes;
    else if (key == "MemFree") free = bytes;
  });
  // MemAvailable wins whenever it is present, even when it is 0. Otherwise MemFree is used, and
  // otherwise 0.
  info.available_bytes = available ? *available : free.value_or(0);
  return info;
}

std::optional<PidStat> parse_pid_stat(std::string_view stat_text) {
  // The name may itself hold blanks and parentheses: it runs to the last ')'.
  size_t open = stat_text.find('(');
  size_t close = stat_text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  // Field 0 after the name is the state (the third field of the line); rss is the 24th field.
  // Read without collecting the fields: this runs for every process on every sample.
  constexpr size_t kUtime = 11, kStime = 12, kStartTime = 19, kRss = 21;
  std::string_view fields[kRss + 1];
  std::string_view rest = stat_text.substr(close + 1);
  size_t count = 0, i = 0;
  // Stops after kRss + 1 fields, so the rest of a long line is never scanned.
  while (count <= kRss && i < rest.size()) {
    while (i < rest.size() && is_space(rest[i])) ++i;
    const size_t start = i;
    while (i < rest.size() && !is_space(rest[i])) ++i;
    if (i > start) fields[count++] = rest.substr(start, i - start);
  }
  // Fewer than 22 fields after the name means the line is truncated.
  if (count <= kRss) return std::nullopt;
  PidStat st;
  st.comm = stat_text.substr(open + 1, close - open - 1);
  // A field that does not parse counts as 0 instead of failing the whole record.
  st.cpu_ticks = to_u64(fields[kUtime]).value_or(0) + to_u64(fields[kStime]).value_or(0);
  st.start_time = to_u64(fields[kStartTime]).value_or(0);
  st.rss_pages = to_u64_clamped(fields[kRss]);
  return st;
}

std::optional<PidStatus> parse_pid_status(std::string_view status_text) {
  std::optional<std::string_view> name;
  std::optional<std::uint64_t> tgid;
  char state = 0;
  for_each_line(status_text, [&](std::string_view line) {
    // One tab follows the key; whatever comes after it, blanks too, belongs to the value.
    if (starts_with(line, "Name:\t")) name = line.substr(6);
    else if (starts_with(line, "Tgid:")) tgid = to_u64(trim_whitespace(line.substr(5)));
    else if (starts_with(line, "State:")) {
      const std::string_view value = trim_whitespace(line.substr(6));
      if (!value.empty()) state = value.front();
    }
  });
  // The Name line needs the tab right after the colon. A Tgid value that fails to parse resets
  // tgid to nothing, which fails the whole result.
  if (!name || !tgid) return std::nullopt;
  return PidStatus{*name, *tgid, state};
}

std::vector<MountEntry> parse_mountinfo(std::string_view mountinfo_text) {
  std::vector<MountEntry> out;
  for_each_line(mountinfo_text, [&](std::string_view line) {
    auto fields = split_blanks(line);
    // Fewer than seven fields cannot reach the mount point and the first possible separator
    // position.
    if (fields.size() < 7) return;
    // The number of optional fields before "-" varies, so the separator is searched for from the
    // seventh field on. It must be followed by at least the file system type and the source.
    auto sep = std::find(fields.begin() + 6, fields.end(), std::string_view("-"));
    if (sep == fields.end() || fields.end() - sep < 3) return;
    MountEntry m;
    std::string_view dev = fields[2];
    size_t colon = dev.find(':');
    if (colon == std::string_view::npos) return;
    // A part that does not parse gives 0, and the value is narrowed to unsigned.
    m.major = static_cast<unsigned>(to_u64(dev.substr(0, colon)).value_or(0));
    m.minor = static_cast<unsigned>(to_u64(dev.substr(colon + 1)).value_or(0));
    // The mount point is the fifth field; the root at the fourth is not kept.
    m.mount_point = decode_octal_escapes(fields[4]);
    m.fs_type = std::string(sep[1]);
    m.source = decode_octal_escapes(sep[2]);
    out.push_back(std::move(m));
  });
  return out;
}

bool is_disk_mount(const MountEntry& mount) {
  // Read-only compressed images (snaps and the like) always report 0 bytes free.
  if (mount.fs_type == "squashfs") return false;
  // ZFS datasets are named after their pool, not after a device node.
  if (mount.fs_type == "zfs") return true;
  // Anything else counts only when its source is a device path, which leaves out tmpfs, proc, and
  // network sources such as "host:/path".
  return starts_with(mount.source, "/dev/");
}

std::optional<float> parse_net_wireless_quality(std::string_view wireless_text, std::string_view interface_name) {
  std::optional<float> out;
  for_each_line(wireless_text, [&](std::string_view line) {
    // Only the first line that yields a value counts. A matching line whose link and level both
    // fail to parse leaves out unset, so later lines are still checked.
    if (out) return;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    auto name_fields = split_blanks(line.substr(0, colon));
    // The name before the colon may be padded with blanks, but it must be a single token equal to
    // the interface name.
    if (name_fields.size() != 1 || name_fields[0] != interface_name) return;
    // status link level noise ...
    auto fields = split_blanks(line.substr(colon + 1));
    if (fields.size() < 3) return;
    // fields[0] is the status; link and level may carry the trailing update dot.
    auto link = to_double_dotted(fields[1]);
    auto level = to_double_dotted(fields[2]);
    double quality;
    // A negative level is taken as dBm: -70 gives 2 * 30 = 60, and -40 gives 120, which is clamped
    // to 100 below.
    if (level && *level < 0) quality = 2.0 * (*level + 100.0);
    else if (link) quality = *link * 100.0 / 70.0;
    else return;
    // The value is clamped to 0..100 and then rounded, so 60.4 becomes 60.
    out = static_cast<float>(std::round(std::clamp(quality, 0.0, 100.0)));
  });
  return out;
}

}  // namespace mervane_lib::platform::proc
