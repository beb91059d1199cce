// What the posix and win32 threads share: ownership and joining on destruction.
#include "platform/thread.h"

#include <utility>

namespace mervane_lib::platform {

Thread::Thread(Thread&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    join();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Thread::~Thread() { join(); }

}  // namespace mervane_lib::platform
