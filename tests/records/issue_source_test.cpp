/*
 * Checks, one table row per input, how group_key_for_source turns an issue's source string into
 * the key its issues are grouped under.
 */
#include "records/issue_source.h"

#include <gtest/gtest.h>

namespace mervane_lib {
namespace {

// Filelog sources keep only the lowercased directory, cut at the last slash or backslash. Prefixes
// and threshold match case-sensitively and exactly, so Threshold, thresholds and FileLog fall
// under other:.
TEST(GroupKey, FourForms) {
  struct Case {
    const char* source;
    const char* key;
  } cases[] = {
      {"filelog:C:\\Logs\\App\\x.log", "log:c:\\logs\\app"},
      {"filelog:/var/Log/App/x.log", "log:/var/log/app"},
      {"filelog:C:\\Mixed/Dir\\x.log", "log:c:\\mixed/dir"},
      {"filelog:x.log", "log:x.log"},
      {"filelog:", "log:"},
      {"eventlog:System", "event:eventlog:System"},
      {"threshold", "live"},
      {"Threshold", "other:Threshold"},
      {"thresholds", "other:thresholds"},
      {"FileLog:x", "other:FileLog:x"},
      {"", "other:"},
  };
  for (const auto& c : cases) EXPECT_EQ(group_key_for_source(c.source), c.key) << c.source;
}

}  // namespace
}  // namespace mervane_lib
