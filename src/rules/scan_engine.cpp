/*
 * Builds a ScanEngine, by default over the handle opened for this machine; the engine takes
 * ownership of the handle.
 */
#include "rules/scan_engine.h"

namespace mervane_lib::rules {

ScanEngine::ScanEngine() : ScanEngine(platform::open_system_info()) {}

ScanEngine::ScanEngine(std::unique_ptr<platform::SystemInfo> system_info) : system(std::move(system_info)) {}

}  // namespace mervane_lib::rules
