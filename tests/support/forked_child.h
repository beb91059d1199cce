#pragma once
// A forked child process that cannot outlive its test. A child left running after its test
// returns early (a failed ASSERT, an exception caught by the test framework, a crash) keeps the
// test's output pipe open, so the test runner waits for it without end.
#ifndef _WIN32

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <utility>

namespace mervane_lib::test_support {

class ForkedChild {
public:
  // Runs `body` in a new process; a body that returns ends the child with status 0. The child
  // is killed by the kernel if the test process dies first, and by its own alarm after
  // `lifetime_seconds` whatever happens.
  template <typename Body>
  explicit ForkedChild(Body&& body, unsigned lifetime_seconds = 300) {
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ != 0) return;
#ifdef __linux__
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    if (::getppid() != parent) ::_exit(3);  // the parent died before the line above
    ::alarm(lifetime_seconds);
    std::forward<Body>(body)();
    ::_exit(0);
  }
  ~ForkedChild() { (void)stop(); }
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;
  ForkedChild(ForkedChild&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  ForkedChild& operator=(ForkedChild&& other) noexcept {
    if (this != &other) {
      (void)stop();
      pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Kills the child and reaps it; its wait status (0 once stopped before).
  int stop() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    return wait();
  }

  // Waits for the child to end by itself; its wait status (0 once stopped before).
  int wait() {
    if (pid_ <= 0) return 0;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

private:
  pid_t pid_ = -1;
};

}  // namespace mervane_lib::test_support

#endif
