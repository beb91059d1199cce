#pragma once

#include <memory>

#include "logging/event.h"
#include "logging/filter.h"

namespace mervane_lib::logging {

// Receives the events that pass its filter.
class Sink {
public:
  virtual ~Sink() = default;
  virtual void on_event(const Event& event) = 0;
};

// Installs the process's sinks, each with its own filter. Only the first call takes effect;
// later calls change nothing and report nothing.
bool install_sinks(std::vector<std::pair<Filter, std::unique_ptr<Sink>>> sinks);

// Replaces whatever is installed, for tests only: no event may be in flight on another thread.
void replace_sinks_for_testing(std::vector<std::pair<Filter, std::unique_ptr<Sink>>> sinks);

}  // namespace mervane_lib::logging
