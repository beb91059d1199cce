#include "cli/commands/command_groups.h"

namespace mervane_lib::cli {

Status run_issues_command(AgentContext&, const IssuesCommand&) { return not_available("issues"); }
Status run_groups_command(AgentContext&, const GroupsCommand&) { return not_available("groups"); }

}  // namespace mervane_lib::cli
