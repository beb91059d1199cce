#pragma once

namespace mervane_lib::platform {

// Sets the process's allocator up so that a large block (a long log line, a large evidence text
// and its JSON form) goes back to the system when it is freed, rather than staying in the heap
// for the rest of the process. Call once, at start-up.
void init_process_memory();

}  // namespace mervane_lib::platform
