#include "platform/console.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "base/utf8.h"
#include "platform/console_internal.h"

namespace mervane_lib::platform {

namespace {
int fd_of(StdStream stream) { return stream == StdStream::Out ? STDOUT_FILENO : STDERR_FILENO; }
}  // namespace

void init_console() {
  // A closed pipe must end us through EPIPE, not kill us with a signal.
  std::signal(SIGPIPE, SIG_IGN);
}

void write_stream_now(StdStream stream, std::string_view utf8) {
  const int fd = fd_of(stream);
  while (!utf8.empty()) {
    ssize_t n = ::write(fd, utf8.data(), utf8.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // The reader is gone (or the stream is unusable): nothing more can be said anywhere.
      std::_Exit(status_on_write_failure());
    }
    utf8.remove_prefix(static_cast<size_t>(n));
  }
}

bool stream_is_terminal(StdStream stream) {
  static const bool out = ::isatty(STDOUT_FILENO) == 1;
  static const bool err = ::isatty(STDERR_FILENO) == 1;
  return stream == StdStream::Out ? out : err;
}

Result<std::string> read_stdin_to_string() {
  std::string data;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error(std::string("failed to read standard input"));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  if (!is_valid_utf8(data)) return Error("stream did not contain valid UTF-8");
  return data;
}

}  // namespace mervane_lib::platform
