// The line rules against a plain reference: the rules as first written, each line lower-cased
// into a copy and tried against the suppression texts before the concerning words, one
// substring search per text, and the text split line by line without a first search for the
// trigger words. Generated and real-looking lines must give the same classification, shapes,
// findings, offsets and cursors.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "collectors/filelog/collector.h"
#include "collectors/filelog/file_findings.h"
#include "collectors/filelog/line_rules.h"
#include "collectors/filelog/trigger_scan.h"
#include "engine/collector_positions.h"
#include "playbooks/loader.h"
#include "playbooks/lookup.h"
#include "store/store.h"
#include "support/temp_dir.h"

namespace mervane_lib::collectors::filelog {
namespace {

namespace reference {

constexpr std::array<std::string_view, 28> kSuppressing = {
    "no error",     "without error", "error-free",    "error free",    "error code 0", "errorcode=0",
    "errorcode: 0", "errors: 0",     "errors=0",      "0 errors",      "successfully", "success:",
    "recovered",    "failover",      "ignoring",      "ignore ",       "debug",        "trace",
    "verbose",      "info -",        " level=info",   " level=debug",  " level=trace", "[info]",
    "[debug]",      "[trace]",       "[verbose]",     "warning: deprecated",
};
constexpr std::array<std::string_view, 5> kConcerningWords = {"error", "fatal", "critical", "err", "corrupt"};
constexpr std::array<std::string_view, 5> kConcerningTexts = {"[error]", "level=error", "level:error", "corruption",
                                                              "\"level\":\"error\""};
constexpr std::array<std::string_view, 4> kHresultCompanions = {"fail", "error", "exception", "hresult"};
constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool contains(std::string_view haystack, std::string_view needle) { return haystack.find(needle) != std::string_view::npos; }
bool is_word_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_shape_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char folded(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool has_whole_word(std::string_view lower, std::string_view word) {
  for (size_t at = lower.find(word); at != std::string_view::npos; at = lower.find(word, at + 1)) {
    const bool left_ok = at == 0 || !is_word_byte(lower[at - 1]);
    const size_t end = at + word.size();
    const bool right_ok = end >= lower.size() || !is_word_byte(lower[end]);
    if (left_ok && right_ok) return true;
  }
  return false;
}

bool is_suppressed(std::string_view lower) {
  return std::any_of(kSuppressing.begin(), kSuppressing.end(), [&](std::string_view s) { return contains(lower, s); });
}

bool is_concerning(std::string_view lower) {
  for (std::string_view w : kConcerningWords)
    if (has_whole_word(lower, w)) return true;
  for (std::string_view t : kConcerningTexts)
    if (contains(lower, t)) return true;
  if (contains(lower, "0x800"))
    for (std::string_view c : kHresultCompanions)
      if (contains(lower, c)) return true;
  return false;
}

std::string line_shape(std::string_view line) {
  // One pass over the line as it is, letters folded as they are read: a log line may be many
  // megabytes, and only the shape is built.
  std::string shape;
  shape.reserve(line.size());
  bool pending_space = false;
  // Keeps ASCII letters, digits and white space; words joined by single spaces.
  auto emit = [&](char c) {
    if (is_shape_space(c)) {
      pending_space = !shape.empty();
    } else if (is_word_byte(c)) {
      if (pending_space) shape += ' ';
      pending_space = false;
      shape += c;
    }
  };
  auto token = [&](std::string_view word) {
    for (char c : word) emit(c);
  };
  auto at = [&](size_t k) { return folded(line[k]); };
  auto begins = [&](size_t k, std::string_view prefix) {
    if (line.size() - k < prefix.size()) return false;
    for (size_t m = 0; m < prefix.size(); ++m)
      if (at(k + m) != prefix[m]) return false;
    return true;
  };
  const size_t n = line.size();
  size_t i = 0;
  while (i < n) {
    const char c = at(i);
    if (c == '[') {
      const size_t close = line.find(']', i + 1);
      if (close != std::string_view::npos) {
        token("ID");
        i = close + 1;
        continue;
      }
    }
    if (c == '0' && i + 3 < n && at(i + 1) == 'x' && is_hex_digit(at(i + 2)) && is_hex_digit(at(i + 3))) {
      size_t j = i + 2;
      while (j < n && is_hex_digit(at(j))) ++j;
      token("HEX");
      i = j;
      continue;
    }
    if (c >= '0' && c <= '9') {
      size_t j = i;
      while (j < n && line[j] >= '-' && line[j] <= ':') ++j;
      token("NUM");
      i = j;
      continue;
    }
    const bool starts_char = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (starts_char && (begins(i, "http://") || begins(i, "https://"))) {
      size_t j = i;
      while (j < n && !is_shape_space(line[j])) ++j;
      token("URL");
      i = j;
      continue;
    }
    if ((i == 0 || is_shape_space(line[i - 1])) && n - i >= 3) {
      bool month = false;
      for (std::string_view m : kMonths) month = month || begins(i, m);
      if (month) {
        size_t j = i;
        while (j < n && is_ascii_letter(line[j])) ++j;
        token("MON");
        i = j;
        continue;
      }
    }
    emit(c);
    ++i;
  }
  return shape;
}

// What the file's text leaves per distinct fingerprint, in the order first met.
struct Seen {
  std::string fingerprint;
  size_t count = 0;
  std::string line;
  std::uint64_t offset = 0;
};

std::vector<Seen> scan(const FileContext& file, std::string_view text, std::uint64_t start) {
  std::vector<Seen> seen;
  size_t pos = 0;
  while (pos < text.size() && seen.size() < kMaxFingerprintsPerFile) {
    const size_t feed = text.find('\n', pos);
    const size_t end = feed == std::string_view::npos ? text.size() : feed;
    std::string_view line = text.substr(pos, end - pos);
    const std::uint64_t offset = start + pos;
    pos = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.empty()) continue;
    const std::string l = lower(line);
    if (is_suppressed(l) || !is_concerning(l)) continue;
    const std::string hash = short_sha256_hex(line_shape(line));
    const std::string fingerprint = file.cbs ? "log:cbs:" + hash : "log:file:" + file.file_name + ":" + hash;
    auto it = std::find_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.fingerprint == fingerprint; });
    if (it == seen.end()) it = seen.insert(seen.end(), {fingerprint, 0, {}, 0});
    ++it->count;
    it->line = line;
    it->offset = offset;
  }
  return seen;
}

// The kept findings as (fingerprint, offset, line, triage candidate).
struct Kept {
  std::string fingerprint;
  std::uint64_t offset;
  std::string line;
  bool triage;
  bool operator==(const Kept&) const = default;
};

void PrintTo(const Kept& k, std::ostream* os) {
  *os << k.fingerprint << " at " << k.offset << (k.triage ? " (triage) " : " ") << k.line.substr(0, 100);
}

std::vector<Kept> kept(const std::vector<Seen>& seen, const std::vector<playbooks::Playbook>& list) {
  std::vector<Kept> out;
  for (const Seen& s : seen) {
    const playbooks::Playbook* playbook = playbooks::find_playbook_for_fingerprint(list, s.fingerprint);
    if (s.count < 2 && playbook == nullptr) continue;
    out.push_back({s.fingerprint, s.offset, is_valid_utf8(s.line) ? s.line : utf8_lossy(s.line), playbook == nullptr});
    if (out.size() == kMaxFindingsPerFile) break;
  }
  return out;
}

}  // namespace reference

std::vector<reference::Kept> kept_of(const std::vector<Finding>& found) {
  std::vector<reference::Kept> out;
  for (const Finding& f : found) {
    // The line is the evidence after its head's blank line.
    const size_t blank = f.evidence.find("\n\n");
    out.push_back({f.fingerprint, f.ingest_offset.value_or(~0ull),
                   blank == std::string::npos ? "<no line>" : f.evidence.substr(blank + 2), f.triage_candidate});
  }
  return out;
}

// Random lines built from the words the rules look for, their near misses, the parts the shape
// replaces, and bytes of every kind, in random letter case and glued or spaced at random.
class LineMaker {
public:
  explicit LineMaker(unsigned seed) : rng_(seed) {}

  std::string line() {
    std::string out;
    const size_t parts = 1 + pick(12);
    for (size_t p = 0; p < parts; ++p) {
      out += kGlue[pick(std::size(kGlue))];
      out += part();
    }
    if (pick(25) == 0) {  // long: past the remembered shape size, sometimes far past it
      const std::string unit = part() + " " + part() + " ";
      const size_t target = pick(5) == 0 ? 20000 + pick(20000) : 4100 + pick(2000);
      while (out.size() < target) out += unit;
    }
    if (pick(6) == 0) out += pick(2) == 0 ? "\r" : "\r\r";
    return out;
  }

  // A text of lines from a small pool, so that shapes repeat (numbers changed, shape kept),
  // with empty lines now and then and sometimes a last line without a line feed.
  std::string text() {
    std::vector<std::string> pool;
    const size_t shapes = 1 + pick(16);
    for (size_t k = 0; k < shapes; ++k) pool.push_back(line());
    std::string out;
    const size_t lines = pick(60);
    for (size_t k = 0; k < lines; ++k) {
      if (pick(10) == 0) out += pick(2) == 0 ? "" : "\r";
      else out += renumber(pool[pick(pool.size())]);
      out += '\n';
    }
    if (pick(3) == 0) out += renumber(pool[pick(pool.size())]);
    return out;
  }

  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

private:
  static constexpr const char* kWords[] = {
      "error", "errors", "err", "err:", "terror", "errno", "erroR", "fatal", "fatality", "nonfatal", "critical",
      "uncritical", "criticality", "corrupt", "corrupted", "uncorrupt", "corruption", "datacorruption", "0x800",
      "0x8007000e", "0x80", "0x8000", "hresult", "exception", "fail", "failed", "failure", "failover", "[error]",
      "[error", "error]", "level=error", "level:error", "level=errors", "level = error", "\"level\":\"error\"",
      "\"level\": \"error\"", "\"level\":\"err\"", "error_handler", "e rr", "er", "rr", "fa", "cr", "x8", "ok",
      "done", "started", "request", "served", "user", "disk", "service", "update", "package", "cbs", "dism"};
  static constexpr const char* kSuppressingNearMisses[] = {
      "no errors", "error-fre", "errorcode=01", "errorcode:0", "errors:0", "0errors", "success", "ignore",
      "ignored", "info-", "info  -", "level=inf", "[info", "info]", "[debugger]", "tracer", "warning:deprecated",
      " level=INFO", "level=info"};
  static constexpr const char* kShapeParts[] = {
      "[worker-3]", "[", "]", "[]", "[unclosed", "0x7ffe01", "0X1F", "0x7", "0xg1", "12:30:45", "2024-03-01",
      "10.0.0.7", "1001", "-5", "http://example.test/a?b=1", "HTTPS://x.test", "xhttp://y", "http:/", "March",
      "mar", "maybe", "dec", "December", "jan.", "Ja", "_", "-", ":", "=", "\"", "(", ")", "/", ",", ";"};
  // Valid and invalid UTF-8, control characters; the empty one stands for a 0 byte.
  static constexpr const char* kBytes[] = {
      "\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80", "\xFF", "\xC3", "\x80", "\xE2\x82", "",
      "\t", "\f", "\v", "\x01", "\x1B[31m", "\x7F", "\xC2\x85"};
  static constexpr const char* kGlue[] = {" ", " ", " ", "", "  ", "\t", ",", ".", "_", ": ", "="};

  std::string part() {
    std::string p;
    switch (pick(5)) {
      case 0: p = kWords[pick(std::size(kWords))]; break;
      case 1:
        p = pick(2) == 0 ? std::string(reference::kSuppressing[pick(reference::kSuppressing.size())])
                         : std::string(kSuppressingNearMisses[pick(std::size(kSuppressingNearMisses))]);
        break;
      case 2: p = kShapeParts[pick(std::size(kShapeParts))]; break;
      case 3:
        p = kBytes[pick(std::size(kBytes))];
        if (p.empty()) p.assign(1, '\0');
        break;
      default: p = kWords[pick(std::size(kWords))]; break;
    }
    switch (pick(4)) {  // letter case
      case 0:
        for (char& c : p)
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        break;
      case 1:
        for (char& c : p)
          if (c >= 'a' && c <= 'z' && pick(2) == 0) c = static_cast<char>(c - 'a' + 'A');
        break;
      default: break;
    }
    return p;
  }

  // The line with each digit replaced by another digit: the shape stays, the line changes.
  std::string renumber(std::string line) {
    for (char& c : line)
      if (c >= '1' && c <= '9') c = static_cast<char>('1' + pick(9));
    return line;
  }

  std::mt19937 rng_;
};

// Real-looking lines of the logs the collector watches, concerning or not.
const std::vector<std::string>& real_lines() {
  static const std::vector<std::string> lines = {
      "2026-03-01 10:15:30, Error                 CBS    Failed to resolve package [HRESULT = 0x800f0831 - CBS_E_STORE_CORRUPTION]",
      "2026-03-01 10:15:30, Info                  CBS    Session: 31012345_1234567890 initialized by client WindowsUpdateAgent.",
      "2026-03-01 10:15:31, Info                  CSI    00000012 Warning: Overlap: Duplicate ownership for directory",
      "2026-03-01 10:15:32, Error                 CSI    00000013 (F) STATUS_SXS_COMPONENT_STORE_CORRUPT #123# from Windows::ServicingAPI",
      "2026/03/01 10:15:33.1234567 1234  5678  Agent   * WARNING: Exit code = 0x8024402C",
      "2026/03/01 10:15:33.1234567 1234  5678  Agent   FATAL: Failed to download updates, hr=0x80244022",
      "Mar  1 10:15:36 host kernel: EXT4-fs error (device sda1): htree_dirblock_to_tree: bad entry",
      "Mar  1 10:15:31 host systemd[1]: Started Session 42 of user alice.",
      "Mar  1 10:15:37 host sshd[2211]: error: kex_exchange_identification: Connection closed by remote host",
      "2026-03-01T10:15:32Z level=info msg=\"cache warmed\" entries=1024",
      "2026-03-01T10:15:32Z level=error msg=\"upload failed\" err=\"EOF\" retries=3",
      "{\"time\":\"2026-03-01T10:15:32Z\",\"level\":\"error\",\"msg\":\"db timeout\"}",
      "{\"time\":\"2026-03-01T10:15:32Z\",\"level\":\"info\",\"msg\":\"no error here\"}",
      "[2026-03-01 10:15:33] [ERROR] worker-7: job nightly-backup failed after 3 attempts",
      "[2026-03-01 10:15:33] [DEBUG] worker-7: error counters reset",
      "2026-03-01 10:15:35.123 [worker-1] ERROR Failed to open /var/lib/app/db.lock: permission denied",
      "2026-03-01 10:15:35.123 [worker-1] INFO Operation completed successfully with 0 errors",
      "10:15:34 connection from 10.0.0.7 accepted, tls=1.3, cipher=TLS_AES_128_GCM_SHA256",
      "E0301 10:15:38.123456   12345 controller.go:114] error syncing 'default/web': Critical: quota",
      "Exception in thread \"main\" java.io.IOException: Disk corruption detected at 0x7ffe0123",
      "\tat com.example.Store.open(Store.java:42)",
      "MSI (s) (A4:B8) [10:15:39:123]: Product: Example -- Error 1603. A fatal error occurred during installation.",
      "Windows Update failed to install KB5034441 with error 0x80070643",
      "HRESULT 0x80070005 returned by Setup",
      "setup: error code 0x80070005 (access denied)",
      "2026-03-01 10:15:40 WARN retrying in 5s (attempt 2/5) http://updates.example.test/feed.xml",
      "Dec 24 23:59:59 host app[99]: CRIT disk quota exceeded for /home",
      "Dec 24 23:59:59 host app[99]: critical disk quota exceeded for /home \xC3\xA9t\xC3\xA9",
      "error",
      "ERR",
      "  \t  ",
  };
  return lines;
}

const FileContext kAppLog{"D:\\app\\app.log", "App", "D:\\app", "app.log", false};
const FileContext kCbsLog{"C:\\Windows\\Logs\\CBS\\CBS.log", "CBS", "C:\\Windows\\Logs\\CBS", "CBS.log", true};

// A playbook that explains every file-log fingerprint.
playbooks::Playbook any_log_playbook() {
  playbooks::Playbook p;
  p.match.kind = "log";
  p.match.fingerprint_prefix = "log:";
  return p;
}

// Each line by itself: classification and shape as the reference has them, and every line the
// reference calls concerning among the trigger scan's candidates.
TEST(LineRulesReference, EachLineClassifiedAndShapedAlike) {
  LineMaker maker(20260301);
  std::vector<std::string> lines = real_lines();
  for (int k = 0; k < 8000; ++k) lines.push_back(maker.line());
  size_t concerning = 0, suppressed = 0;
  std::vector<size_t> starts;
  for (const std::string& line : lines) {
    const std::string l = reference::lower(line);
    const bool ref_concerning = reference::is_concerning(l);
    ASSERT_EQ(is_concerning_line(line), ref_concerning) << line;
    ASSERT_EQ(is_suppressed_line(line), reference::is_suppressed(l)) << line;
    ASSERT_EQ(has_word_corrupt(line), reference::has_whole_word(l, "corrupt")) << line;
    ASSERT_EQ(line_shape(line), reference::line_shape(line)) << line;
    find_candidate_lines(line, starts);
    if (ref_concerning) {
      ASSERT_EQ(starts, std::vector<size_t>{0}) << line;
    }
    concerning += ref_concerning;
    suppressed += reference::is_suppressed(l);
  }
  // The generated lines reach every outcome often.
  EXPECT_GT(concerning, lines.size() / 5);
  EXPECT_GT(suppressed, lines.size() / 5);
  EXPECT_GT(lines.size() - concerning, lines.size() / 5);
}

// Whole texts, fed in random pieces: the same findings (fingerprint, offset, line, triage flag)
// as the reference, with no playbook (a shape counts once seen twice) and with one that explains
// every shape (each shape counts at once, up to the limit).
TEST(LineRulesReference, TextsGiveTheReferenceFindings) {
  LineMaker maker(7);
  const std::vector<playbooks::Playbook> none;
  const std::vector<playbooks::Playbook> all = {any_log_playbook()};
  size_t with_findings = 0, stopped = 0;
  for (int round = 0; round < 200; ++round) {
    std::string text = maker.text();
    if (round % 5 == 0) {  // real-looking lines among them
      for (size_t k = 0; k < 30; ++k) text += real_lines()[maker.pick(real_lines().size())] + "\n";
    }
    const FileContext& file = round % 7 == 0 ? kCbsLog : kAppLog;
    const std::uint64_t start = maker.pick(1000);
    const auto seen = reference::scan(file, text, start);
    stopped += seen.size() == kMaxFingerprintsPerFile;
    for (const auto* list : {&none, &all}) {
      AppendedTextScan scan(file, start);
      for (size_t at = 0; at < text.size();) {
        const size_t piece = maker.pick(4) == 0 ? 1 + maker.pick(8) : 1 + maker.pick(text.size());
        scan.feed(std::string_view(text).substr(at, piece));
        at += piece;
      }
      const auto expected = reference::kept(seen, *list);
      ASSERT_EQ(kept_of(scan.finish(*list)), expected) << "round " << round;
      with_findings += !expected.empty();
    }
  }
  EXPECT_GT(with_findings, 100u);
  EXPECT_GT(stopped, 5u);
}

// The same line with some digits replaced by any digit (0 and 8 among them).
std::string with_other_digits(std::string line, LineMaker& maker) {
  for (char& c : line)
    if (c >= '0' && c <= '9' && maker.pick(2) == 0) c = static_cast<char>('0' + maker.pick(10));
  return line;
}

// Lines that differ only in digits are alike to the reference as far as digit_likeness says:
// in shape, or in shape and every test. Where a 0 that may begin a hex value differs, or other
// bytes, they are unlike; where 0 or 8 differ, the tests may tell them apart.
TEST(LineRulesReference, LinesThatDifferOnlyInDigitsAreAsAlikeAsTold) {
  using enum DigitLikeness;
  struct Case {
    const char* a;
    const char* b;
    DigitLikeness likeness;
  } cases[] = {
      {"2026-03-01 10:15:35 ERROR x", "2026-03-01 10:15:37 ERROR x", same_rules},
      {"2026-03-01 10:15:35 ERROR x", "2026-03-01 10:15:30 ERROR x", same_shape},
      {"error code 1", "error code 0", same_shape},
      {"errors=7", "errors=8", same_shape},
      {"0x8004 fail", "0x8005 fail", same_rules},
      {"0x8004 fail", "0x9004 fail", same_shape},
      {"code 0x1f error", "code 1x1f error", unlike},
      {"code 0X1f error", "code 1X1f error", unlike},
      {"code 10y1 error", "code 11y1 error", same_shape},
      {"a 12 error", "a 123 error", unlike},
      {"a 12 error", "a 12 errox", unlike},
      {"a 12 error", "a 1a error", unlike},
      {"same", "same", same_rules},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(digit_likeness(c.a, c.b), c.likeness) << c.a << " / " << c.b;
    EXPECT_EQ(digit_likeness(c.b, c.a), c.likeness) << c.b << " / " << c.a;
  }

  LineMaker maker(424242);
  std::vector<std::string> lines = real_lines();
  for (int k = 0; k < 8000; ++k) lines.push_back(maker.line());
  std::array<size_t, 3> seen{};
  for (const std::string& line : lines) {
    const std::string other = with_other_digits(line, maker);
    if (other == line) continue;
    const DigitLikeness likeness = digit_likeness(line, other);
    ++seen[static_cast<size_t>(likeness)];
    if (likeness == unlike) continue;
    ASSERT_EQ(reference::line_shape(other), reference::line_shape(line)) << line << " / " << other;
    if (likeness == same_shape) continue;
    const std::string l = reference::lower(line), o = reference::lower(other);
    ASSERT_EQ(reference::is_concerning(o), reference::is_concerning(l)) << line << " / " << other;
    ASSERT_EQ(reference::is_suppressed(o), reference::is_suppressed(l)) << line << " / " << other;
  }
  for (size_t count : seen) EXPECT_GT(count, 300u);

  // Whole texts of a few lines that come back with other digits: the reference findings.
  const std::vector<playbooks::Playbook> none;
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> pool;
    const size_t shapes = 1 + maker.pick(14);
    for (size_t k = 0; k < shapes; ++k)
      pool.push_back(maker.pick(3) == 0 ? real_lines()[maker.pick(real_lines().size())] : maker.line());
    std::string text;
    for (size_t k = 0, lines_in = 20 + maker.pick(200); k < lines_in; ++k)
      text += with_other_digits(pool[maker.pick(pool.size())], maker) + "\n";
    const std::uint64_t start = maker.pick(1000);
    AppendedTextScan scan(kAppLog, start);
    scan.feed(text);
    ASSERT_EQ(kept_of(scan.finish(none)), reference::kept(reference::scan(kAppLog, text, start), none)) << "round " << round;
  }
}

// Through the collector, with text appended to a watched file past several read buffers: the
// reference findings of the appended text and the cursor at the file's end.
TEST(LineRulesReference, CollectorPassGivesTheReferenceFindingsAndCursor) {
  test_support::TempDir tmp;
  auto store = store::Store::open(tmp.file("data/mervane.db"));
  ASSERT_TRUE(store.ok());
  LineMaker maker(99);
  // A first line longer than the binary test's probe, so that no 0 byte of the generated lines
  // falls into it.
  const std::string path = tmp.write("logs/app.log", "start " + std::string(600, '.') + "\n");
  auto pass = [&] {
    std::vector<Finding> found;
    for (auto& batch :
         collect_file_log_findings(engine::file_cursor_reader(*store), {path}, {}, playbooks::process_playbook_source())) {
      EXPECT_TRUE(engine::store_file_cursor(*store, batch).ok());
      for (auto& f : batch.findings) found.push_back(std::move(f));
    }
    return found;
  };
  EXPECT_TRUE(pass().empty());  // measured only
  const FileContext file{path, "", "", "app.log", false};
  for (int round = 0; round < 3; ++round) {
    const auto before = std::filesystem::file_size(path);
    std::string text;
    // Plain lines with few shapes among them, so that the 12-shape stop comes late or never.
    while (text.size() < 600000) {
      text += maker.pick(50) == 0 ? maker.line() : real_lines()[maker.pick(real_lines().size())];
      text += '\n';
    }
    if (round == 2) text += maker.line();  // no line feed at the end
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
    const auto expected = reference::kept(reference::scan(file, text, before), {});
    ASSERT_EQ(kept_of(pass()), expected) << "round " << round;
    auto cursor = store->get_file_cursor(path);
    ASSERT_TRUE(cursor.ok() && cursor->has_value());
    EXPECT_EQ(static_cast<std::uint64_t>((*cursor)->offset), before + text.size());
  }
}

}  // namespace
}  // namespace mervane_lib::collectors::filelog
