/*
 * Names the platform of this build as the fixed text "windows".
 */
#include "platform/os_name.h"

namespace mervane_lib::platform {

const char* os_name() { return "windows"; }

}  // namespace mervane_lib::platform
