/*
 * Hands the utility's name back as given, so the search path finds it.
 */
#include "platform/system_programs.h"

namespace mervane_lib::platform {

std::string system_program(const std::string& name) { return name; }

}  // namespace mervane_lib::platform
