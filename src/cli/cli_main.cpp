#include "cli/cli_main.h"

#include "cli/output.h"
#include "platform/console.h"

namespace mervane_lib::cli {

Status run_cli(const std::vector<std::string>& args) {
  (void)args;
  print_line("mervane-cli " MERVANE_VERSION);
  return ok_status();
}

int cli_main(const std::vector<std::string>& args) {
  platform::init_console();
  Status status = run_cli(args);
  if (!status.ok()) {
    print_error_line("error: " + status.error().to_string());
    return 1;
  }
  return 0;
}

}  // namespace mervane_lib::cli
