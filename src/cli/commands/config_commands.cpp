#include "cli/commands/command_groups.h"

namespace mervane_lib::cli {

Status run_config_command(AgentContext&, const ConfigCommand&) { return not_available("config"); }
Status run_gemini_command(AgentContext&, const GeminiCommand&) { return not_available("gemini"); }
Status run_export_command(AgentContext&, const ExportArgs&) { return not_available("export"); }

}  // namespace mervane_lib::cli
