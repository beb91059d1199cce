#include "platform/console_echo.h"

#include <windows.h>

namespace mervane_lib::platform {

struct StdinEchoOff::Saved {
  HANDLE input;
  DWORD mode;
};

namespace {

// Read by the console control handler: the mode to put back before the process ends.
HANDLE g_restore_input = nullptr;
DWORD g_restore_mode = 0;
volatile LONG g_restore_pending = 0;

BOOL WINAPI restore_on_interrupt(DWORD) {
  if (g_restore_pending) SetConsoleMode(g_restore_input, g_restore_mode);
  return FALSE;  // let the default handling end the process
}

}  // namespace

StdinEchoOff::StdinEchoOff() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return;
  g_restore_input = input;
  g_restore_mode = mode;
  g_restore_pending = 1;
  SetConsoleCtrlHandler(restore_on_interrupt, TRUE);
  SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  saved_ = std::make_unique<Saved>(Saved{input, mode});
}

StdinEchoOff::~StdinEchoOff() {
  if (!saved_) return;
  SetConsoleMode(saved_->input, saved_->mode);
  g_restore_pending = 0;
  SetConsoleCtrlHandler(restore_on_interrupt, FALSE);
}

}  // namespace mervane_lib::platform
