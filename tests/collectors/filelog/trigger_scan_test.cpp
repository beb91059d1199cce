#include "collectors/filelog/trigger_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "collectors/filelog/line_rules.h"

namespace mervane_lib::collectors::filelog {
namespace {

// Every line the full rules call concerning must be among the candidates; checked against
// lines of random text built from the triggers' letters and a few separators.
TEST(TriggerScan, NeverMissesAConcerningLine) {
  std::mt19937 rng(11);
  const std::string alphabet = "errERRfatalFATALcriticalcorrupt0x80 \r\t:[]=\"levl\x10\x18X\xC3\xA9";
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int lines = 1 + static_cast<int>(rng() % 30);
    for (int l = 0; l < lines; ++l) {
      const int len = static_cast<int>(rng() % 40);
      for (int k = 0; k < len; ++k) text += alphabet[rng() % alphabet.size()];
      if (rng() % 8 != 0 || l + 1 < lines) text += '\n';
    }
    std::vector<std::size_t> starts;
    find_candidate_lines(text, starts);
    size_t at = 0;
    while (at <= text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string_view line = std::string_view(text).substr(at, end - at);
      const std::string lower = ascii_lower(line);
      const bool candidate = std::find(starts.begin(), starts.end(), at) != starts.end();
      if (is_concerning_line(line)) {
        EXPECT_TRUE(candidate) << "line at " << at << " of round " << round;
      }
      if (candidate) {
        EXPECT_TRUE(lower.find("err") != std::string::npos || lower.find("fatal") != std::string::npos ||
                    lower.find("critical") != std::string::npos || lower.find("corrupt") != std::string::npos ||
                    lower.find("0x800") != std::string::npos);
      }
      if (end == text.size()) break;
      at = end + 1;
    }
    EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end()));
    EXPECT_EQ(std::adjacent_find(starts.begin(), starts.end()), starts.end());
  }
}

TEST(TriggerScan, Positions) {
  std::vector<std::size_t> starts;
  find_candidate_lines("ok\nan ERROR here and err again\nplain\nFaTaL\nx0X800", starts);
  EXPECT_EQ(starts, (std::vector<std::size_t>{3, 37, 43}));
  find_candidate_lines("", starts);
  EXPECT_TRUE(starts.empty());
  find_candidate_lines("err", starts);
  EXPECT_EQ(starts, std::vector<std::size_t>{0});
}

// Each trigger, in three letter cases, at every place relative to the 8-byte words of the
// pass, after lines of every length, with and without a line feed after it (so also at the very
// end of the text); cut short at the end of the text it is no trigger.
TEST(TriggerScan, TriggersAtEveryPlace) {
  const std::vector<std::string> triggers = {"err",     "ERR",     "fatal",   "FATAL", "FaTaL", "critical",
                                             "CRITICAL", "CrItIcAl", "corrupt", "CORRUPT", "cOrRuPt", "0x800",
                                             "0X800"};
  std::vector<std::size_t> starts;
  for (const std::string& trigger : triggers) {
    for (std::size_t before = 0; before < 12; ++before) {
      for (std::size_t lead = 0; lead < 12; ++lead) {
        const std::string head = before == 0 ? "" : std::string(before - 1, '.') + "\n";
        const std::string line = std::string(lead, 'z') + trigger;
        for (const std::string& tail : {std::string(), std::string("\n"), std::string(" zz\nok\n")}) {
          find_candidate_lines(head + line + tail, starts);
          EXPECT_EQ(starts, std::vector<std::size_t>{head.size()}) << trigger << " " << before << " " << lead;
        }
        find_candidate_lines(head + line.substr(0, line.size() - 1), starts);
        EXPECT_TRUE(starts.empty()) << trigger << " cut, " << before << " " << lead;
      }
    }
  }
}

// The vector path and the plain byte loops, side by side.
struct ScanPath {
  const char* name;
  void (*find)(std::string_view, std::vector<std::size_t>&);
};
constexpr ScanPath kPaths[] = {{"vector", find_candidate_lines}, {"bytewise", find_candidate_lines_bytewise}};

// The line starts of every line that holds a trigger, by plain searches of the lower-cased text.
std::vector<std::size_t> lines_with_triggers(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string lower = ascii_lower(text.substr(at, end - at));
    for (std::string_view t : {"err", "fatal", "critical", "corrupt", "0x800"}) {
      if (lower.find(t) != std::string::npos) {
        starts.push_back(at);
        break;
      }
    }
    at = end + 1;
  }
  return starts;
}

// Each trigger, in three letter cases, beginning at every place of the first windows the scan
// looks at (so also across the edges of its 16- and 64-byte steps), after a line of every
// length; with a pair that is no trigger ("rr", "cr", "fa", "x8") just before it, and cut short
// at the end of the text, where it is no trigger.
TEST(TriggerScan, BothPathsFindTriggersAcrossBlockEdges) {
  const std::vector<std::string> triggers = {"err",      "ERR",      "eRr",   "fatal",   "FATAL",  "fAtAl",
                                             "critical", "CRITICAL", "cRiTiCaL", "corrupt", "CORRUPT", "CoRrUpT",
                                             "0x800",    "0X800"};
  const std::vector<std::string> decoys = {"", "rr ", "Cr ", "fA ", "x8 "};
  std::vector<std::size_t> starts;
  for (const ScanPath& path : kPaths) {
    for (const std::string& trigger : triggers) {
      for (std::size_t at = 0; at < 150; ++at) {
        for (std::size_t head_size : {std::size_t{0}, std::size_t{1}, std::size_t{17}, std::size_t{64}}) {
          if (head_size > at) continue;
          for (const std::string& decoy : decoys) {
            const std::size_t lead = at - head_size;
            if (decoy.size() > lead) continue;
            const std::string head = head_size == 0 ? "" : std::string(head_size - 1, '.') + "\n";
            const std::string text = head + std::string(lead - decoy.size(), 'z') + decoy + trigger;
            const std::string where = std::string(path.name) + " " + trigger + " at " + std::to_string(at) +
                                      " after " + std::to_string(head_size) + " [" + decoy + "]";
            for (const std::string& tail : {std::string(), std::string("\n"), std::string(" zz\nok\n") + std::string(100, 'q')}) {
              path.find(text + tail, starts);
              ASSERT_EQ(starts, std::vector<std::size_t>{head.size()}) << where;
            }
            path.find(text.substr(0, text.size() - 1), starts);
            ASSERT_TRUE(starts.empty()) << where << ", cut";
          }
        }
      }
    }
  }
}

// Random texts rich in the pairs' letters, short and long, with triggers here and there: both
// paths give the lines that hold a trigger, found by plain searches.
TEST(TriggerScan, BothPathsGiveTheLinesThatHoldATrigger) {
  std::mt19937 rng(20261216);
  const std::string alphabet = "errERRfatalFATALcriticalcorrupt0x80 \r\t:[]=\"levl\x10\x18X\xC3\xA9\n\n";
  const std::vector<std::string> pieces = {"err", "FATAL", "Critical", "corrupt", "0x800", "rr", "cr", "fa", "x8", "\n"};
  std::vector<std::size_t> vector_starts, bytewise_starts;
  std::size_t found = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const std::size_t size = round % 10 == 0 ? 1000 + rng() % 4000 : rng() % 300;
    while (text.size() < size) {
      if (rng() % 16 == 0) text += pieces[rng() % pieces.size()];
      else text += alphabet[rng() % alphabet.size()];
    }
    // Sometimes mostly plain text, where the pairs are rare.
    if (round % 3 == 0)
      for (char& c : text)
        if (rng() % 4 != 0 && c != '\n') c = 'q';
    find_candidate_lines(text, vector_starts);
    find_candidate_lines_bytewise(text, bytewise_starts);
    const auto expected = lines_with_triggers(text);
    ASSERT_EQ(vector_starts, expected) << "round " << round;
    ASSERT_EQ(bytewise_starts, expected) << "round " << round;
    found += expected.size();
  }
  EXPECT_GT(found, 2000u);
}

}  // namespace
}  // namespace mervane_lib::collectors::filelog
