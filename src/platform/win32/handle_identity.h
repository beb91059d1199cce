#pragma once

#include <windows.h>

#include <optional>

#include "platform/file_identity.h"

namespace mervane_lib::platform::win32 {

// The identity of the file an open handle refers to; nothing when the system cannot tell it, or
// tells what would not set it apart (distinct_file_identity).
std::optional<FileIdentity> identity_of_handle(HANDLE h);

}  // namespace mervane_lib::platform::win32
