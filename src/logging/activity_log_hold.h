#pragma once

#include <functional>

namespace mervane_lib::logging {

// Alive while this process holds a write transaction on the database through the store's
// connection. The activity log writes through a connection of its own, which would wait for
// that transaction up to the busy time-out and then lose the entry; so entries raised meanwhile
// are held back and recorded, in order, when the last hold ends.
class ActivityLogHold {
public:
  ActivityLogHold();
  ~ActivityLogHold();
  ActivityLogHold(const ActivityLogHold&) = delete;
  ActivityLogHold& operator=(const ActivityLogHold&) = delete;
};

// Whether a hold may be alive: a cheap test before building what `defer_while_held` takes.
bool activity_log_held();

// Queues `record` to run when the last hold ends; false, and nothing queued, when no hold is
// alive (the caller then records at once).
bool defer_while_held(std::function<void()> record);

}  // namespace mervane_lib::logging
