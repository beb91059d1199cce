#include "collectors/filelog/trigger_scan.h"

#include <gtest/gtest.h>

#include <random>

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

}  // namespace
}  // namespace mervane_lib::collectors::filelog
