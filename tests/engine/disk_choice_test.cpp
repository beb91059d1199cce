#include "engine/disk_choice.h"

#include <gtest/gtest.h>

namespace mervane_lib::engine {
namespace {

using platform::DiskInfo;

// A bare two-byte drive such as C: gains a root backslash; a lone letter and an empty string do
// not.
TEST(DiskChoice, NormalizeDrivePath) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:", "c:\\"},         {"C:/Windows", "c:\\windows"}, {"D:\\Data", "d:\\data"}, {"c:\\", "c:\\"},
      {"", ""},               {"/home/Ann", "\\home\\ann"},  {"/", "\\"},             {"C", "c"},
      {"\xC3\x89:", "\xC3\x89:"},  // only ASCII letters fold; three bytes, so no root is added
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_drive_path(c.in), c.out) << c.in;
}

TEST(DiskChoice, CandidatePaths) {
  struct Case {
    const char* name;
    DiskCandidateSources sources;
    std::vector<std::string> expected;
  } cases[] = {
      {"nothing known", {}, {"C:\\Windows", "C:\\"}},
      {"everything known",
       {"D:", "D:\\Windows", "D:\\Users\\ann", "D:\\Tools\\mervane-cli.exe"},
       {"D:\\", "D:\\Windows", "C:\\Windows", "C:\\", "D:\\Users\\ann", "D:\\Tools\\mervane-cli.exe"}},
      {"SystemDrive trimmed of blanks and trailing separators", {" C:\\\\ ", {}, {}, {}}, {"C:\\", "C:\\Windows", "C:\\"}},
      {"SystemDrive of separators only", {" \\/ ", {}, {}, {}}, {"C:\\Windows", "C:\\"}},
      {"invalid text skipped", {"\xFF:", "C:\\Win\xFF", {}, {}}, {"C:\\Windows", "C:\\"}},
      {"POSIX", {{}, {}, "/home/ann", "/usr/bin/mervane-cli"},
       {"C:\\Windows", "C:\\", "/home/ann", "/usr/bin/mervane-cli"}},
  };
  for (const auto& c : cases) EXPECT_EQ(disk_candidate_paths(c.sources), c.expected) << c.name;
}

TEST(DiskChoice, ChoosesTheSystemDisk) {
  constexpr std::uint64_t G = 1ull << 30;
  // Yields C:\, C:\Windows, C:\, as in the trimming case above.
  const std::vector<std::string> windows = disk_candidate_paths({"C:", {}, {}, {}});
  // Only the two C: fallbacks followed by the two POSIX paths.
  const std::vector<std::string> posix = disk_candidate_paths({{}, {}, "/home/ann", "/opt/mervane/bin/mervane-cli"});
  struct Case {
    const char* name;
    std::vector<DiskInfo> disks;
    std::vector<std::string> candidates;
    std::optional<std::string> chosen;
  } cases[] = {
      {"C: and D: fixed", {{"C:\\", 500 * G, 100 * G, false}, {"D:\\", 900 * G, 1, false}}, windows, "C:\\"},
      {"D: listed first", {{"D:\\", 900 * G, 1, false}, {"C:\\", 500 * G, 100 * G, false}}, windows, "C:\\"},
      {"removable C: never matched",
       {{"C:\\", 8 * G, G, true}, {"E:\\", 8 * G, G, false}},
       windows,
       "E:\\"},
      {"every disk removable, none at a candidate", {{"E:\\", 8 * G, G, true}, {"F:\\", 8 * G, G, true}}, windows,
       "E:\\"},
      {"folder mount inside C: wins by its longer text",
       {{"C:\\", 500 * G, 100 * G, false}, {"C:\\Mount\\Data\\", 50 * G, G, false}},
       windows,
       "C:\\Mount\\Data\\"},
      {"equal length keeps the earlier", {{"c:/", 1, 0, false}, {"C:\\", 2, 0, false}}, windows, "c:/"},
      {"no match: the C: root", {{"X:\\", 1, 0, false}, {"c:/", 2, 0, false}}, {"Q:\\"}, "c:/"},
      {"no match, no C:: first fixed disk", {{"X:\\", 1, 0, true}, {"Y:\\", 2, 0, false}}, {"Q:\\"}, "Y:\\"},
      {"empty mount point skipped", {{"", 1, 0, false}, {"C:\\", 2, 0, false}}, windows, "C:\\"},
      {"no disk", {}, windows, std::nullopt},
      {"POSIX: home on its own volume",
       {{"/", 100 * G, 10 * G, false}, {"/home", 400 * G, 200 * G, false}, {"/boot", G, G / 2, false}},
       posix,
       "/home"},
      {"POSIX: root only", {{"/boot", G, 0, false}, {"/", 100 * G, 10 * G, false}}, posix, "/"},
      {"POSIX: removable stick at the profile ignored",
       {{"/", 100 * G, 10 * G, false}, {"/home/ann", 16 * G, G, true}},
       posix,
       "/"},
      {"POSIX: no match falls to the first fixed", {{"/srv", 1, 0, false}, {"/data", 2, 0, false}}, posix, "/srv"},
  };
  for (const auto& c : cases) {
    auto d = choose_disk(c.disks, c.candidates);
    // Presence is compared first so a missing choice fails before the optional is dereferenced.
    ASSERT_EQ(d.has_value(), c.chosen.has_value()) << c.name;
    if (d) {
      EXPECT_EQ(d->mount_point, *c.chosen) << c.name;
    }
  }
}

}  // namespace
}  // namespace mervane_lib::engine
