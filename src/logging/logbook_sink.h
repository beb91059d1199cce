#pragma once

#include <functional>
#include <optional>
#include <string>

#include "logging/sink.h"

namespace mervane_lib::logging {

// The message and the other fields of an event as the activity log keeps them: a text field
// named "message" (or the event's own message) is the message; the rest, sorted by name, become
// one compact JSON object (none when there are none).
struct CollectedFields {
  std::string message;
  std::optional<std::string> fields;
};
CollectedFields collect_fields(const Event& event);

// The activity-log sink: hands each event it receives to the process's Logbook. An event raised
// on a thread while that thread is already recording one is dropped.
class Logbook;
class LogbookSink : public Sink {
public:
  // Records into the process's Logbook, or into the one the function gives (tests).
  LogbookSink();
  explicit LogbookSink(std::function<Logbook&()> logbook) : logbook_(std::move(logbook)) {}
  void on_event(const Event& event) override;

private:
  std::function<Logbook&()> logbook_;
};

}  // namespace mervane_lib::logging
