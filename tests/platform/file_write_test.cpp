/*
 * Checks temporary_file_name at extreme pids and attempt counters: each name is 24 characters and
 * starts with ".mervane-".
 */
#include "platform/file_ops.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace mervane_lib::platform {
namespace {

TEST(FileWrite, TemporaryFileNamesAreShortAndDistinct) {
  std::set<std::string> names;
  for (std::uint32_t pid : {0u, 1u, 4194304u, 0xFFFFFFFFu}) {
    for (unsigned attempt : {0u, 1u, 99u, 100u}) {
      const std::string name = temporary_file_name(pid, attempt);
      EXPECT_EQ(name.size(), 24u) << name;
      EXPECT_EQ(name.rfind(".mervane-", 0), 0u) << name;
      names.insert(name);
    }
  }
  // The 4 pids times the 4 attempts give 16 pairs, so no two pairs may share a name.
  EXPECT_EQ(names.size(), 16u);
}

}  // namespace
}  // namespace mervane_lib::platform
