#include "logging/log_entry.h"

#include "records/json_writer.h"

namespace mervane_lib::logging {

std::string LogEntry::serialize() const {
  JsonWriter out(false);
  out.begin_object();
  out.key("id");
  out.int_value(id);
  out.key("ts");
  out.string_value(ts);
  out.key("level");
  out.string_value(level);
  out.key("target");
  out.string_value(target);
  out.key("message");
  out.string_value(message);
  out.key("fields");
  out.optional_string(fields);
  out.end_object();
  return std::move(out).text();
}

}  // namespace mervane_lib::logging
