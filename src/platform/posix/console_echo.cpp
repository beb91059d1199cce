/*
 * Turns off echo on a terminal standard input for the life of a StdinEchoOff, and the destructor
 * puts the saved mode back. While echo is off, SIGINT, SIGTERM and SIGHUP run a handler that
 * restores the mode from a global copy and then re-raises the signal with its default action.
 */
#include "platform/console_echo.h"

#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace mervane_lib::platform {

struct StdinEchoOff::Saved {
  struct termios mode;
  struct sigaction old_int, old_term, old_hup;
};

namespace {

// Read by the signal handler: the mode to put back before the process ends.
struct termios g_restore_mode;
// Set only while a saved mode is in g_restore_mode, so the handler writes the mode back only then.
volatile std::sig_atomic_t g_restore_pending = 0;

void restore_then_die(int signal_number) {
  if (g_restore_pending) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_restore_mode);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

}  // namespace

StdinEchoOff::StdinEchoOff() {
  // When stdin is not a terminal or its mode cannot be read, saved_ stays empty: nothing changes
  // and the destructor does nothing.
  if (::isatty(STDIN_FILENO) != 1) return;
  auto saved = std::make_unique<Saved>();
  if (::tcgetattr(STDIN_FILENO, &saved->mode) != 0) return;
  // The global copy is filled before the handlers go in, so a signal arriving right after them
  // finds a mode to restore.
  g_restore_mode = saved->mode;
  g_restore_pending = 1;
  struct sigaction action = {};
  action.sa_handler = restore_then_die;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &saved->old_int);
  ::sigaction(SIGTERM, &action, &saved->old_term);
  ::sigaction(SIGHUP, &action, &saved->old_hup);
  struct termios quiet = saved->mode;
  // ECHONL is cleared as well, so a typed newline is not echoed either; TCSAFLUSH also discards
  // input typed but not yet read.
  quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  saved_ = std::move(saved);
}

StdinEchoOff::~StdinEchoOff() {
  if (!saved_) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_->mode);
  // Cleared after the mode is back and before the old handlers return.
  g_restore_pending = 0;
  ::sigaction(SIGINT, &saved_->old_int, nullptr);
  ::sigaction(SIGTERM, &saved_->old_term, nullptr);
  ::sigaction(SIGHUP, &saved_->old_hup, nullptr);
}

}  // namespace mervane_lib::platform
