#include "logging/init_logging.h"

namespace mervane_lib::logging {

// The sinks arrive with the logging facility; until then nothing is installed.
void init_logging() {}

}  // namespace mervane_lib::logging
