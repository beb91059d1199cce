#pragma once

#include <cstddef>

#include "base/error.h"
#include "platform/file_ops.h"

namespace mervane_lib::platform {

// Whether a NUL byte is among the next `probe_bytes` bytes of the file, read from its current
// position: how a binary file is told from a text one.
Result<bool> next_bytes_hold_nul(ReadOnlyFile& file, std::size_t probe_bytes);

}  // namespace mervane_lib::platform
