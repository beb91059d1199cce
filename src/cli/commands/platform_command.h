/*
 * Declares the handler that prints the platform name.
 */
#pragma once

#include "base/error.h"

namespace mervane_lib::cli {

Status run_platform_command();

}  // namespace mervane_lib::cli
