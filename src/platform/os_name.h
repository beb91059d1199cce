#pragma once

namespace mervane_lib::platform {

// The name of the platform this build runs on, as the `platform` command prints it.
const char* os_name();

}  // namespace mervane_lib::platform
