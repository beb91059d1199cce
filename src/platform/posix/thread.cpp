/*
 * Runs a std::function on a new POSIX thread and joins it later. start moves the body into a heap
 * copy and passes its pointer to the thread's entry function, which takes ownership of it. start
 * also keeps the thread id in a heap Handle, and join frees that Handle.
 */
#include "platform/thread.h"

#include <limits.h>
#include <pthread.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>

namespace mervane_lib::platform {

struct Thread::Handle {
  pthread_t id;
};

namespace {

void* run_body(void* arg) {
  // Takes ownership of the copy that start made, so the copy is freed once the body returns.
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return nullptr;
}

Error thread_error(int code) { return Error(std::generic_category().message(code)); }

}  // namespace

Result<Thread> Thread::start(std::function<void()> body, std::size_t stack_bytes) {
  pthread_attr_t attr;
  if (int rc = ::pthread_attr_init(&attr); rc != 0) return thread_error(rc);
  // A size below the system's minimum would be refused outright.
  int rc = 0;
  if (stack_bytes != 0) rc = ::pthread_attr_setstacksize(&attr, std::max<std::size_t>(stack_bytes, PTHREAD_STACK_MIN));
  if (rc == 0) {
    auto arg = std::make_unique<std::function<void()>>(std::move(body));
    auto handle = std::make_unique<Handle>();
    // When creation fails, arg still owns the copy and frees it on return.
    rc = ::pthread_create(&handle->id, &attr, run_body, arg.get());
    if (rc == 0) {
      // Released only after pthread_create succeeded; from here run_body deletes the copy.
      arg.release();  // the thread owns it now
      ::pthread_attr_destroy(&attr);
      return Thread(handle.release());
    }
  }
  ::pthread_attr_destroy(&attr);
  return thread_error(rc);
}

void Thread::join() {
  if (!handle_) return;
  ::pthread_join(handle_->id, nullptr);
  // Clearing handle_ makes later join calls and the destructor return at once.
  delete std::exchange(handle_, nullptr);
}

}  // namespace mervane_lib::platform
