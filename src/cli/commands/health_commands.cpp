#include "cli/commands/command_groups.h"

namespace mervane_lib::cli {

Status run_scan_command(AgentContext&, const JsonFlag&) { return not_available("scan"); }
Status run_watch_command(AgentContext&, const WatchArgs&) { return not_available("watch"); }
Status run_health_command(AgentContext&, const JsonFlag&) { return not_available("health"); }
Status run_metrics_command(AgentContext&, const JsonFlag&) { return not_available("metrics"); }

}  // namespace mervane_lib::cli
