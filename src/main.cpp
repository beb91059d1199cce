/*
 * Hands the process arguments to the command-line program and returns its exit status.
 */
#include "cli/cli_main.h"
#include "platform/arguments.h"

int main(int argc, char** argv) {
  return mervane_lib::cli::cli_main(mervane_lib::platform::process_arguments(argc, argv));
}
