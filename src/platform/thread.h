#pragma once

#include <cstddef>
#include <functional>

#include "base/error.h"

namespace mervane_lib::platform {

// An operating-system thread that its owner joins (or that joins when destroyed), started with
// the platform's default stack or one of a chosen size.
class Thread {
public:
  // Starts `body` on a new thread with a stack of at least `stack_bytes`, or the platform's
  // default stack when it is 0; an error with the system's reason when no thread could be started.
  static Result<Thread> start(std::function<void()> body, std::size_t stack_bytes);

  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  ~Thread();  // joins a thread not joined yet

  // Waits for the body to end; later calls return at once.
  void join();

  struct Handle;

private:
  explicit Thread(Handle* handle) : handle_(handle) {}
  Handle* handle_ = nullptr;  // owned; released by join, which each OS file defines
};

}  // namespace mervane_lib::platform
