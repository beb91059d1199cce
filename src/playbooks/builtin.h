#pragma once

#include <string_view>

namespace mervane_lib::playbooks {

// The default playbooks document, built from playbooks/playbooks.yaml in the source tree:
// UTF-8 with CRLF line ends. Written to the data directory when it has no playbooks file,
// and the loader's fallback.
extern const std::string_view BUILTIN_PLAYBOOKS_YAML;

}  // namespace mervane_lib::playbooks
