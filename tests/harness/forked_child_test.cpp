// A forked child never outlives its test: a child left running holds the test's output pipe
// open, and the test runner reading that pipe waits for it without end.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/forked_child.h"

namespace mervane_lib::test_support {
namespace {

// Whether the pipe read through `read_fd` reaches its end within `ms` of quiet, once everything
// but the writers under test has closed its write end.
bool reaches_end(int read_fd, int ms) {
  pollfd p{read_fd, POLLIN, 0};
  char buf[64];
  for (;;) {
    if (::poll(&p, 1, ms) <= 0) return false;
    const ssize_t n = ::read(read_fd, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) return false;
  }
}

TEST(ForkedChild, EndsWithItsGuard) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    ForkedChild child([] {
      for (;;) ::pause();
    });
    ASSERT_TRUE(child.started());
  }
  ::close(fds[1]);
  EXPECT_TRUE(reaches_end(fds[0], 10'000));
  ::close(fds[0]);
}

// The test process itself ends without reaching the guard's destructor (a crash, an exit from
// deep inside): its child goes with it.
TEST(ForkedChild, EndsWhenTheTestProcessDies) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t test_process = ::fork();
  ASSERT_GE(test_process, 0);
  if (test_process == 0) {
    ::close(fds[0]);
    int ready[2];
    if (::pipe(ready) != 0) ::_exit(1);
    auto* child = new ForkedChild([&] {
      (void)::write(ready[1], "r", 1);
      for (;;) ::pause();
    });
    char byte = 0;
    // Only once the child is running its body: before that it ends by itself when its parent is gone.
    ::_exit(child->started() && ::read(ready[0], &byte, 1) == 1 ? 0 : 1);
  }
  ::close(fds[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(test_process, &status, 0), test_process);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(reaches_end(fds[0], 10'000));
  ::close(fds[0]);
}

}  // namespace
}  // namespace mervane_lib::test_support

#endif
