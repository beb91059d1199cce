#pragma once

#include <cstddef>
#include <functional>

#include "base/error.h"

namespace mervane_lib::platform {

// An operating-system thread with a stack size chosen by whoever starts it, for code that starts
// many threads at once. The platform's default stack can be several megabytes, and the C library
// keeps only a few such stacks ready for reuse: a dozen default threads at a time would map and
// unmap stacks on every round, which costs far more than the threads' own work.
class Thread {
public:
  // Starts `body` on a new thread with a stack of at least `stack_bytes`; an error with the
  // system's reason when no thread could be started.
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
