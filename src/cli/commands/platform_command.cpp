/*
 * Prints the operating system name as one line and always succeeds.
 */
#include "cli/commands/platform_command.h"

#include "cli/output.h"
#include "platform/os_name.h"

namespace mervane_lib::cli {

Status run_platform_command() {
  print_line(platform::os_name());
  return ok_status();
}

}  // namespace mervane_lib::cli
