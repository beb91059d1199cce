/*
 * Runs a program found through PATH with stdin on /dev/null and captures all of its stdout and
 * stderr before reaping it. Pipe is a scope guard that closes both descriptors of a pipe on return
 * unless close_end closed one earlier. The pipes are made close-on-exec, and the spawn's dup2
 * actions give the child its own copies on descriptors 1 and 2.
 */
#include "platform/process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace mervane_lib::platform {

namespace {

struct Pipe {
  int fds[2] = {-1, -1};
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  void close_end(int i) {
    if (fds[i] >= 0) ::close(fds[i]);
    fds[i] = -1;
  }
};

}  // namespace

Result<ProcessOutput> run_captured(const std::string& program, const std::vector<std::string>& args) {
  Pipe out, err;
  if (::pipe2(out.fds, O_CLOEXEC) != 0 || ::pipe2(err.fds, O_CLOEXEC) != 0) return Error(std::strerror(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.fds[1], STDERR_FILENO);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  // The child inherits the caller's current environment.
  const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Error(std::strerror(rc));
  // Until the parent's write ends are closed, the reads would never see end of file after the
  // child exits.
  out.close_end(1);
  err.close_end(1);

  // Both streams are drained together, so a child filling one pipe never waits on us.
  ProcessOutput result;
  pollfd fds[2] = {{out.fds[0], POLLIN, 0}, {err.fds[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.stdout_bytes, &result.stderr_bytes};
  int open_streams = 2;
  char buffer[65536];
  while (open_streams > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      // A poll failure other than EINTR stops reading; the child is still reaped with whatever was
      // captured so far.
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR also lead to a read, so bytes left in a closed pipe are drained and
      // its 0 return ends the stream.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error(std::strerror(errno));
  }
  // A death by signal is reported shell-style, so SIGKILL (9) gives 137; any other status gives 1.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.exit_code = 128 + WTERMSIG(status);
  else result.exit_code = 1;
  return result;
}

}  // namespace mervane_lib::platform
