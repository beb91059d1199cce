#pragma once

#include <string>

#include "logging/sink.h"
#include "platform/datetime.h"

namespace mervane_lib::logging {

// One line per event on standard output: time, level, target, message, then key=value fields.
class ConsoleSink : public Sink {
public:
  // `ansi`: colour the line; `terminal`: standard output is a terminal, which gets the line's
  // control characters neutralised.
  ConsoleSink(bool ansi, bool terminal) : ansi_(ansi), terminal_(terminal) {}
  void on_event(const Event& event) override;

  // The line for an event at a given time text, ending in a line feed.
  static std::string format_line(const Event& event, const std::string& time_text, bool ansi, bool terminal);

  // The time text of a line: the UTC date and time to the microsecond, then "Z", whatever the
  // local time zone.
  static std::string format_time(platform::Instant at);

private:
  bool ansi_;
  bool terminal_;
};

// The text of a field value as the console shows it: texts quoted and escaped, numbers plain.
std::string field_debug_text(const FieldValue& value);

// Shortest text that reads back to the same double, always with a fraction or exponent.
std::string float_debug_text(double value);

}  // namespace mervane_lib::logging
