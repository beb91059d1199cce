#pragma once

#include <filesystem>
#include <vector>

#include "base/error.h"
#include "playbooks/playbook.h"

namespace mervane_lib::playbooks {

// The playbooks of `<data_dir>/playbooks.yaml` when that path exists, else those of the
// built-in text. Fails with "read external playbooks" when the file is there but cannot be
// read as UTF-8 text (no fallback then), or with "parse playbooks yaml".
Result<std::vector<Playbook>> load_playbooks_from(const std::filesystem::path& data_dir);

}  // namespace mervane_lib::playbooks
