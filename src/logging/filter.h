#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logging/level.h"

namespace mervane_lib::logging {

// Which events a sink receives, from directives such as "warn,mervane_lib=debug":
// comma-separated, each a level word (the default) or "target=level"; a bare target name
// admits every level of it. For an event, the longest directive target that prefixes the
// event's target decides; without one, the default does.
class Filter {
public:
  // Keeps the directives that parse and ignores the rest. `valid` tells whether any parsed.
  static Filter parse(std::string_view directives, bool* valid = nullptr);

  bool enabled(Level level, std::string_view target) const;

  // The most verbose level any directive admits: the cheap first check of every event.
  Level max_level() const;

private:
  Level default_level_ = Level::Error;
  std::vector<std::pair<std::string, Level>> targets_;  // longest target first
};

}  // namespace mervane_lib::logging
