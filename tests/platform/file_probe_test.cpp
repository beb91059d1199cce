/*
 * Checks that next_bytes_hold_nul reports a NUL only when one lies in the 4 bytes starting at the
 * file's current position. Each case writes the bytes, opens the file read-only and seeks before
 * probing. For from = 2 over "a\0bcde\0" the window is bytes 2 to 5, "bcde", so both NULs fall
 * outside it and the answer is false.
 */
#include "platform/file_probe.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/file_ops.h"
#include "support/temp_dir.h"

namespace mervane_lib::platform {
namespace {

TEST(FileProbe, NulWithinTheProbedBytesFromTheCurrentPosition) {
  struct Case {
    std::string bytes;
    std::uint64_t from;
    bool holds_nul;
  } cases[] = {
      {"", 0, false},
      {"plain text\n", 0, false},
      {std::string("\0abc", 4), 0, true},
      {std::string("abc\0", 4), 0, true},      // the last byte probed
      {std::string("abcd\0", 5), 0, false},    // one past the probe
      {std::string("\0abcd", 5), 1, false},    // before the current position
      {std::string("a\0bcde\0", 7), 2, false},
      {std::string("ab\0cd", 5), 2, true},
  };
  test_support::TempDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes) + " from " + std::to_string(c.from));
    // Every case reuses the same path, and Replace overwrites the previous case's bytes.
    const std::string path = tmp.file("probe.bin");
    ASSERT_TRUE(write_whole_file(path, c.bytes, WholeFileWrite::Replace).ok());
    auto file = ReadOnlyFile::open(path);
    ASSERT_TRUE(file.ok()) << file.error().to_string();
    ASSERT_TRUE(file->seek(c.from).ok());
    auto binary = next_bytes_hold_nul(*file, 4);
    ASSERT_TRUE(binary.ok()) << binary.error().to_string();
    EXPECT_EQ(*binary, c.holds_nul);
  }
}

}  // namespace
}  // namespace mervane_lib::platform
