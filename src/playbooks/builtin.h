#pragma once

#include <string_view>
#include <vector>

#include "playbooks/playbook.h"

namespace mervane_lib::playbooks {

// The default playbooks document, built from playbooks/playbooks.yaml in the source tree:
// UTF-8 with CRLF line ends. Written to the data directory when it has no playbooks file,
// and the loader's fallback.
extern const std::string_view BUILTIN_PLAYBOOKS_YAML;

// The records parse_playbooks_yaml reads from BUILTIN_PLAYBOOKS_YAML, without parsing it
// (generated from the same file by scripts/generate-playbook-records).
std::vector<Playbook> builtin_playbook_records();

}  // namespace mervane_lib::playbooks
