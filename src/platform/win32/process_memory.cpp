#include "platform/process_memory.h"

namespace mervane_lib::platform {

// The Windows heap gives large blocks their own virtual allocations and releases them when they
// are freed: nothing to set up.
void init_process_memory() {}

}  // namespace mervane_lib::platform
