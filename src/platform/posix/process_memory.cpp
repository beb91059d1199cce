#include "platform/process_memory.h"

#include <malloc.h>

namespace mervane_lib::platform {

void init_process_memory() {
  // The C library maps blocks above its threshold apart and unmaps them when freed, but by
  // default it raises the threshold to the size of each such block freed, so the next large
  // blocks come from the heap and stay there. A fixed threshold keeps every block of 1 MiB or
  // more apart: a command's peak then follows the largest text it holds, not the sum of them.
  (void)mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

}  // namespace mervane_lib::platform
