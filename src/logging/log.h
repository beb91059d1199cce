#pragma once

#include <atomic>
#include <initializer_list>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "logging/event.h"

namespace mervane_lib::logging {

namespace detail {
// The most verbose level any installed sink admits; Off until logging is installed.
extern std::atomic<Level> g_max_level;
bool any_sink_enabled(Level level, std::string_view target);
void dispatch(const Event& event);
}  // namespace detail

// Whether an event of this level and target would reach any sink. The first comparison is a
// single atomic load, so a filtered-out event costs next to nothing.
inline bool log_enabled(Level level, std::string_view target) {
  if (level > detail::g_max_level.load(std::memory_order_relaxed)) return false;
  return detail::any_sink_enabled(level, target);
}

// Raises an event with a message and named fields, in the order given:
//   logging::warn(kTarget, "latency probes failed", {{"failed", 1}, {"total", 3}});
inline void log_event(Level level, std::string_view target, std::string_view message,
                      std::initializer_list<Field> fields = {}) {
  if (!log_enabled(level, target)) return;
  detail::dispatch(Event{level, target, message, std::span<const Field>(fields.begin(), fields.size())});
}

// Raises an event whose message is formatted, only once it is known to be wanted:
//   logging::log_format(Level::Debug, kTarget, "skip dir {}: {}", path, reason);
template <typename... Args>
void log_format(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!log_enabled(level, target)) return;
  const std::string message = fmt::format(format, std::forward<Args>(args)...);
  detail::dispatch(Event{level, target, message, {}});
}

inline void error(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  log_event(Level::Error, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  log_event(Level::Warn, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  log_event(Level::Info, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  log_event(Level::Debug, target, message, fields);
}
inline void trace(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  log_event(Level::Trace, target, message, fields);
}

}  // namespace mervane_lib::logging
