/*
 * Serializes one activity-log entry as a compact JSON object, with its members in a fixed order.
 */
#include "logging/log_entry.h"

#include "records/json_writer.h"

namespace mervane_lib::logging {

std::string LogEntry::serialize() const {
  JsonWriter out(false);
  out.begin_object();
  out.field("id", id);
  out.field("ts", ts);
  out.field("level", level);
  out.field("target", target);
  out.field("message", message);
  out.field("fields", fields);
  out.end_object();
  return std::move(out).text();
}

}  // namespace mervane_lib::logging
