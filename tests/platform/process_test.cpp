/*
 * Tests Windows command-line quoting by comparing each quoted line with an expected text and then
 * splitting it back with a local copy of the C runtime's rules, so the quoting must both match and
 * round-trip to the original arguments. On other platforms it also runs shell scripts through
 * run_captured. These check that stdout, stderr and the exit status come back apart, that heavy
 * output on both pipes completes, and that a signal death reads as 128 plus the signal. A missing
 * program must fail with the system's error text.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

namespace mervane_lib::platform {
namespace {

// Reads a command line back by the C runtime's rules, for the arguments after the program.
std::vector<std::string> split_like_the_runtime(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      // Backslashes count only before a quote: 2n then a quote give n backslashes and toggle
      // quoting, 2n+1 give n and a literal quote; three before a quote give one backslash and a
      // quote.
      size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
      if (i < line.size() && line[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2) arg += '"';
        else quoted = !quoted;
        ++i;
      } else {
        arg.append(backslashes, '\\');
        // A blank outside quotes is left unread here, ending this argument for the outer loop to
        // skip.
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) arg += line[i++];
      }
    }
    // Pushed even when empty, so "" yields one empty argument.
    out.push_back(arg);
  }
  return out;
}

TEST(ProcessQuote, WindowsCommandLineRoundTrips) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"qe", "System", "/c:40"}, "qe System /c:40"},
      {{"/q:*[System[(Level=1 or Level=2 or Level=3)]]"}, "\"/q:*[System[(Level=1 or Level=2 or Level=3)]]\""},
      {{""}, "\"\""},
      {{"a\"b"}, "\"a\\\"b\""},
      {{"a\\"}, "a\\"},
      {{"a b\\"}, "\"a b\\\\\""},
      {{"a\\\"b"}, "\"a\\\\\\\"b\""},
      {{"C:\\Program Files\\x\\"}, "\"C:\\Program Files\\x\\\\\""},
      {{"tab\there", "new\nline"}, "\"tab\there\" \"new\nline\""},
  };
  for (const auto& c : cases) {
    const std::string line = quote_windows_command_line(c.args);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(split_like_the_runtime(line), c.args) << line;
  }
}

#ifndef _WIN32
TEST(Process, CapturesBothStreamsAndTheStatus) {
  // "sh" fills $0, so $1 is the last element; its spaces and semicolon reaching printf whole show
  // the argument is passed unsplit.
  auto r = run_captured("sh", {"-c", "printf 'out %s' \"$1\"; printf 'err' >&2; exit 3", "sh", "one arg; not split"});
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_EQ(r->stdout_bytes, "out one arg; not split");
  EXPECT_EQ(r->stderr_bytes, "err");
}

TEST(Process, LargeOutputOnBothStreamsDoesNotDeadlock) {
  // Each stream is far larger than a pipe buffer, and stderr is written before and after stdout,
  // so draining one pipe to its end first would stall the child; stderr totals 3,000,000 + 1,000 =
  // 3,001,000 bytes.
  auto r = run_captured("sh", {"-c", "head -c 3000000 /dev/zero >&2; head -c 5000000 /dev/zero; head -c 1000 /dev/zero >&2"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_EQ(r->stdout_bytes.size(), 5000000u);
  EXPECT_EQ(r->stderr_bytes.size(), 3001000u);
}

TEST(Process, NoStandardInputAndSignals) {
  // cat ends only at end of input, so the test finishing shows the child gets no input; the shell
  // then kills itself with signal 9, read as 128 + 9 = 137.
  auto r = run_captured("sh", {"-c", "cat; kill -9 $$"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->stdout_bytes, "");
  EXPECT_EQ(r->exit_code, 128 + 9);
}

TEST(Process, MissingProgramCannotStart) {
  auto r = run_captured("mervane-no-such-program-here", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), "No such file or directory");
}
#endif

}  // namespace
}  // namespace mervane_lib::platform
