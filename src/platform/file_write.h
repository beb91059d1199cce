#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace mervane_lib::platform {

// Writes a file for the user whole. A regular file or a missing one (symbolic links followed)
// gets the bytes through a new file in the same folder, which is flushed to the disk and then
// renamed over it, so that the path holds either its old contents or all of the new ones. A new
// file gets the usual permissions (not owner-only); a replaced one keeps its own. On failure the
// temporary file is removed and an existing file is left as it was. Anything else (a device, a
// FIFO, a socket, a console, a name such as NUL) is opened and written in place, never replaced.
// Failures carry the system's message.
Status write_user_file(const std::string& path, std::string_view bytes);

// The name of the temporary file write_user_file makes beside its target: of one short length
// whatever the target's name, so that any name the folder can hold can be replaced.
inline std::string temporary_file_name(std::uint32_t process_id, unsigned attempt) {
  constexpr const char* digits = "0123456789abcdef";
  std::string name = ".mervane-";
  for (int shift = 28; shift >= 0; shift -= 4) name += digits[(process_id >> shift) & 0xF];
  name += '-';
  name += digits[(attempt >> 4) & 0xF];
  name += digits[attempt & 0xF];
  return name + ".tmp";
}

}  // namespace mervane_lib::platform
