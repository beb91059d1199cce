#include "platform/file_identity.h"

#include <gtest/gtest.h>

namespace mervane_lib::platform {
namespace {

// A zero volume serial or a zero file id is what every file of some volume reports, so it names
// no file in particular.
TEST(FileIdentity, ZeroVolumeOrZeroIdTellsNoFileApart) {
  struct Case {
    std::uint64_t volume, index, index_high;
    bool known;
  } cases[] = {
      {0x5a000000, 0x00a72433, 0, true},
      {0x1234abcd5678ef01, 0x0001000000000042, 0x00000000deadbeef, true},
      {7, 0, 1, true},  // a 128-bit id whose lower half is 0
      {1, 1, 0, true},
      {0, 2, 0, false},
      {0, 2, 5, false},
      {0x5a000000, 0, 0, false},
      {0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.volume << " " << c.index << " " << c.index_high);
    const std::optional<FileIdentity> expected =
        c.known ? std::optional(FileIdentity{c.volume, c.index, c.index_high}) : std::nullopt;
    EXPECT_EQ(distinct_file_identity(c.volume, c.index, c.index_high), expected);
  }
}

}  // namespace
}  // namespace mervane_lib::platform
