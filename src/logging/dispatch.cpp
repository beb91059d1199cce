/*
 * Keeps the process-wide list of sinks with their filters, and hands each event to every sink
 * whose filter admits it, in the order given. The sinks are published once, and g_max_level is
 * stored with release after them. A caller that reads a level other than Off with acquire
 * therefore also sees the sinks.
 */
#include <mutex>

#include "logging/log.h"
#include "logging/sink.h"

namespace mervane_lib::logging {

namespace detail {
std::atomic<Level> g_max_level{Level::Off};
}  // namespace detail

namespace {

struct Installed {
  std::vector<std::pair<Filter, std::unique_ptr<Sink>>> sinks;
};

// Written once, before g_max_level lets any event through, and never changed after.
Installed* g_installed = nullptr;
std::once_flag g_install_once;

void publish(std::vector<std::pair<Filter, std::unique_ptr<Sink>>> sinks) {
  auto* installed = new Installed{std::move(sinks)};
  Level max = Level::Off;
  // The most verbose level of any filter becomes the global gate; an empty list leaves it at Off.
  for (const auto& s : installed->sinks) max = std::max(max, s.first.max_level());
  g_installed = installed;
  detail::g_max_level.store(max, std::memory_order_release);
}

}  // namespace

bool install_sinks(std::vector<std::pair<Filter, std::unique_ptr<Sink>>> sinks) {
  bool installed_now = false;
  std::call_once(g_install_once, [&] {
    publish(std::move(sinks));  // lives for the whole process
    installed_now = true;
  });
  return installed_now;
}

void replace_sinks_for_testing(std::vector<std::pair<Filter, std::unique_ptr<Sink>>> sinks) {
  // Uses up the once flag so that a later install_sinks installs nothing.
  std::call_once(g_install_once, [] {});
  // Events are turned off before the old sinks are deleted.
  detail::g_max_level.store(Level::Off, std::memory_order_release);
  delete g_installed;
  g_installed = nullptr;
  publish(std::move(sinks));
}

namespace detail {

bool any_sink_enabled(Level level, std::string_view target) {
  if (g_max_level.load(std::memory_order_acquire) == Level::Off || !g_installed) return false;
  for (const auto& s : g_installed->sinks)
    if (s.first.enabled(level, target)) return true;
  return false;
}

void dispatch(const Event& event) {
  if (g_max_level.load(std::memory_order_acquire) == Level::Off || !g_installed) return;
  for (const auto& s : g_installed->sinks)
    if (s.first.enabled(event.level, event.target)) s.second->on_event(event);
}

}  // namespace detail

}  // namespace mervane_lib::logging
