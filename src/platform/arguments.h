#pragma once

#include <string>
#include <vector>

namespace mervane_lib::platform {

// The process arguments, program name first. On POSIX they are the bytes as given; on
// Windows the UTF-16 command line converted to UTF-8, where an unpaired surrogate becomes
// an invalid byte sequence so that the parser can reject it like any invalid text.
std::vector<std::string> process_arguments(int argc, char** argv);

}  // namespace mervane_lib::platform
