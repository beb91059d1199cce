#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/environment.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mervane_lib::test_support {

// The event-log utility for one test, in a folder of the test's own: it answers each channel's
// query with the text given for it (nothing when none was), or fails with status 5 and an error
// text, and keeps the arguments of the last query. Natively it is a shell script put first on
// the program search path; the Windows build runs the fake program that stands in the system
// folder, and points it at this folder.
class FakeEventUtility {
public:
  explicit FakeEventUtility(const TempDir& tmp, const std::string& folder = "tools")
      : tmp_(tmp), folder_(folder), env_(activate(tmp, folder)) {}

  void reply(const std::string& channel, const std::string& text) const { tmp_.write(stem(channel) + ".out", text); }
  void fail(const std::string& channel, const std::string& error_text) const {
    tmp_.write(stem(channel) + ".err", error_text);
    tmp_.write(stem(channel) + ".status", "5");
  }
  // The arguments of the last query, one a line.
  std::string last_arguments() const {
    std::ifstream in(tmp_.file(folder_ + "/wevtutil.args"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // From here on the utility cannot be started at all.
  void remove() {
#ifdef _WIN32
    hidden_.emplace("SystemRoot", tmp_.file("no-system"));
#else
    hidden_.emplace("PATH", tmp_.file("no-tools"));
#endif
  }

private:
  std::string stem(const std::string& channel) const { return folder_ + "/wevtutil." + channel; }

#ifdef _WIN32
  static ScopedEnv activate(const TempDir& tmp, const std::string& folder) {
    tmp.write(folder + "/.keep", "");
    return ScopedEnv("MERVANE_FAKE_PROGRAMS", tmp.file(folder));
  }
#else
  static ScopedEnv activate(const TempDir& tmp, const std::string& folder) {
    const std::string script = tmp.write(folder + "/wevtutil", R"sh(#!/bin/sh
dir=$(dirname "$0")
for a in "$@"; do printf '%s\n' "$a"; done > "$dir/wevtutil.args"
if [ -f "$dir/wevtutil.$2.status" ]; then cat "$dir/wevtutil.$2.err" >&2; exit "$(cat "$dir/wevtutil.$2.status")"; fi
cat "$dir/wevtutil.$2.out" 2>/dev/null
exit 0
)sh");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return ScopedEnv("PATH", tmp.file(folder) + ":" + platform::get_env("PATH").value_or("/usr/bin:/bin"));
  }
#endif

  const TempDir& tmp_;
  std::string folder_;
  ScopedEnv env_;
  std::optional<ScopedEnv> hidden_;
};

}  // namespace mervane_lib::test_support
