/*
 * Reports the build's target system: macos on Apple, linux otherwise.
 */
#include "platform/os_name.h"

namespace mervane_lib::platform {

const char* os_name() {
#if defined(__APPLE__)
  return "macos";
#else
  return "linux";
#endif
}

}  // namespace mervane_lib::platform
