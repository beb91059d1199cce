#pragma once

#include <string_view>
#include <vector>

#include "playbooks/playbook.h"

namespace mervane_lib::playbooks {

// The first playbook in list order whose fingerprint prefix begins the fingerprint and whose
// kind suits it: "log:" fingerprints take only kind "log" (or a kind-less "log:" prefix),
// every other fingerprint anything but kind "log". Allocates nothing.
const Playbook* find_playbook_for_fingerprint(const std::vector<Playbook>& playbooks, std::string_view fingerprint);

}  // namespace mervane_lib::playbooks
