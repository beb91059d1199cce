/*
 * Copies each of the argc C strings of argv into a std::string, in order, argv[0] included.
 */
#include "platform/arguments.h"

namespace mervane_lib::platform {

std::vector<std::string> process_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

}  // namespace mervane_lib::platform
