/*
 * Turns a logging event into an activity-log record. collect_fields separates the message from the
 * other fields and renders those as one compact JSON object sorted by name. LogbookSink::on_event
 * hands the result to the Logbook, either at once or, while the activity log is held, through a
 * closure that keeps its own copies. A thread-local flag drops events raised on a thread that is
 * already recording.
 */
#include "logging/logbook_sink.h"

#include <map>
#include <variant>

#include "logging/activity_log_hold.h"
#include "logging/console_sink.h"
#include "logging/logbook.h"
#include "records/json_writer.h"

namespace mervane_lib::logging {

namespace {

// One collected value: a JSON value written later in name order.
using JsonField = std::variant<std::string, std::int64_t, std::uint64_t, bool>;

thread_local bool t_recording = false;

}  // namespace

CollectedFields collect_fields(const Event& event) {
  CollectedFields out;
  out.message = std::string(event.message);
  // The map keeps names sorted and unique: a repeated name keeps its last value, because
  // insert_or_assign overwrites.
  std::map<std::string, JsonField, std::less<>> map;
  for (const Field& f : event.fields) {
    // Only a text or floating-point field named message replaces the message; an integer or bool
    // one lands in the JSON under "message".
    const bool is_message = f.name == "message";
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::string_view>) {
            if (is_message) out.message = std::string(v);
            else map.insert_or_assign(std::string(f.name), std::string(v));
          } else if constexpr (std::is_same_v<V, double>) {
            // Floating-point values become text, so in the JSON they are strings, not numbers.
            if (is_message) out.message = float_debug_text(v);
            else map.insert_or_assign(std::string(f.name), float_debug_text(v));
          } else {
            map.insert_or_assign(std::string(f.name), JsonField(v));
          }
        },
        f.value);
  }
  // With no other fields, fields stays nullopt rather than holding an empty object.
  if (map.empty()) return out;
  JsonWriter json(false);
  json.begin_object();
  for (const auto& [name, value] : map) {
    json.key(name);
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::string>) json.string_value(v);
          else if constexpr (std::is_same_v<V, std::int64_t>) json.int_value(v);
          else if constexpr (std::is_same_v<V, std::uint64_t>) json.uint_value(v);
          else json.bool_value(v);
        },
        value);
  }
  json.end_object();
  out.fields = std::move(json).text();
  return out;
}

LogbookSink::LogbookSink() : logbook_(&Logbook::global) {}

void LogbookSink::on_event(const Event& event) {
  if (t_recording) return;
  t_recording = true;
  CollectedFields collected = collect_fields(event);
  const std::string_view level = level_name(event.level);
  const bool deferred =
      activity_log_held() &&
      defer_while_held([logbook = logbook_, level = std::string(level), target = std::string(event.target), collected] {
        logbook().record(level, target, collected.message, collected.fields);
      });
  // Records at once when nothing is held or when defer_while_held did not take the closure.
  if (!deferred) logbook_().record(level, event.target, collected.message, collected.fields);
  t_recording = false;
}

}  // namespace mervane_lib::logging
