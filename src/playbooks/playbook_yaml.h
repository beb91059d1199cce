#pragma once

#include <string_view>

#include "base/error.h"
#include "playbooks/playbook.h"

namespace mervane_lib::playbooks {

// Reads a playbooks document: exactly one YAML document, no key twice in one mapping, every
// required key present with the right shape. Unknown keys are ignored at every level.
// Failures carry the context "parse playbooks yaml" around the reason.
Result<PlaybookFile> parse_playbooks_yaml(std::string_view text);

}  // namespace mervane_lib::playbooks
