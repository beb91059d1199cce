#include "platform/thread.h"

#include <process.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <system_error>
#include <utility>

namespace mervane_lib::platform {

struct Thread::Handle {
  HANDLE thread;
};

namespace {

unsigned __stdcall run_body(void* arg) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return 0;
}

}  // namespace

Result<Thread> Thread::start(std::function<void()> body, std::size_t stack_bytes) {
  auto arg = std::make_unique<std::function<void()>>(std::move(body));
  const auto size = static_cast<unsigned>(std::min<std::size_t>(stack_bytes, std::numeric_limits<unsigned>::max()));
  // The C runtime's own start, so that its per-thread state is set up; the size is the reserve,
  // committed as the stack grows.
  const uintptr_t started = ::_beginthreadex(nullptr, size, run_body, arg.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (started == 0) return Error(std::generic_category().message(errno));
  arg.release();  // the thread owns it now
  auto handle = std::make_unique<Handle>();
  handle->thread = reinterpret_cast<HANDLE>(started);
  return Thread(handle.release());
}

void Thread::join() {
  if (!handle_) return;
  ::WaitForSingleObject(handle_->thread, INFINITE);
  ::CloseHandle(handle_->thread);
  delete std::exchange(handle_, nullptr);
}

}  // namespace mervane_lib::platform
