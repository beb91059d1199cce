/*
 * Builds the process's two sinks, the console and the activity log, each paired with a filter read
 * from its own environment variable, and installs them together in one call.
 */
#include "logging/init_logging.h"

#include <memory>

#include "base/utf8.h"
#include "logging/console_sink.h"
#include "logging/logbook_sink.h"
#include "logging/sink.h"
#include "platform/console.h"
#include "platform/environment.h"

namespace mervane_lib::logging {

namespace {

constexpr const char* kConsoleDefault = "info";

Filter filter_from_env(const char* variable, const char* fallback) {
  // A variable that is unset, not UTF-8 or rejected by Filter::parse gives way to the fallback
  // filter.
  if (auto value = platform::get_env(variable); value && is_valid_utf8(*value)) {
    bool valid = false;
    Filter f = Filter::parse(*value, &valid);
    if (valid) return f;
  }
  return Filter::parse(fallback);
}

}  // namespace

void init_logging() {
  const auto no_color = platform::get_env("NO_COLOR");
  // NO_COLOR set to any non-empty value turns ANSI colour off; set but empty counts as unset.
  const bool ansi = !no_color || no_color->empty();
  std::vector<std::pair<Filter, std::unique_ptr<Sink>>> sinks;
  sinks.emplace_back(filter_from_env(kConsoleFilterVariable, kConsoleDefault), std::make_unique<ConsoleSink>(ansi, platform::stream_is_terminal(platform::StdStream::Out)));
  sinks.emplace_back(filter_from_env(kActivityFilterVariable, kActivityFilterDefault), std::make_unique<LogbookSink>());
  install_sinks(std::move(sinks));
}

}  // namespace mervane_lib::logging
