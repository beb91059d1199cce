/*
 * Counts live holds under one mutex and queues records raised while any hold is alive. The last
 * hold to end swaps the queue out and runs it after unlocking, so a record can call
 * defer_while_held without deadlock. An atomic copy of the count serves the lock-free check.
 */
#include "logging/activity_log_hold.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace mervane_lib::logging {

namespace {

struct Held {
  std::mutex mutex;
  int holds = 0;
  std::vector<std::function<void()>> queued;
};

// Never torn down: a hold may end while the process is exiting.
Held& held() {
  static Held* state = new Held;
  return *state;
}

std::atomic<int> g_holds{0};

}  // namespace

ActivityLogHold::ActivityLogHold() {
  Held& h = held();
  std::lock_guard lock(h.mutex);
  ++h.holds;
  g_holds.store(h.holds);
}

ActivityLogHold::~ActivityLogHold() {
  Held& h = held();
  std::vector<std::function<void()>> due;
  {
    std::lock_guard lock(h.mutex);
    // Only the last hold takes the queue; earlier ones leave it in place.
    if (--h.holds == 0) due.swap(h.queued);
    g_holds.store(h.holds);
  }
  for (auto& record : due) record();
}

bool activity_log_held() { return g_holds.load(std::memory_order_relaxed) > 0; }

bool defer_while_held(std::function<void()> record) {
  Held& h = held();
  std::lock_guard lock(h.mutex);
  if (h.holds == 0) return false;
  h.queued.push_back(std::move(record));
  return true;
}

}  // namespace mervane_lib::logging
