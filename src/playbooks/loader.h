#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "playbooks/playbook.h"

namespace mervane_lib::playbooks {

// The playbooks of `<data_dir>/playbooks.yaml` (UTF-8 path) when that path exists, else those
// of the built-in text. Fails with "read external playbooks" when the file is there but cannot
// be read as UTF-8 text (no fallback then), or with "parse playbooks yaml".
Result<std::vector<Playbook>> load_playbooks_from(const std::string& data_dir);

// The list from the data directory; a failure is logged and gives an empty list.
std::vector<Playbook> load_playbooks();

// The process-wide list, loaded at the first use (once, even when threads race to it) and kept
// unchanged for the life of the process. Converts to the list itself:
//   find_playbook_for_fingerprint(PLAYBOOKS, "threshold:cpu")
struct ProcessPlaybooks {
  const std::vector<Playbook>& get() const;
  operator const std::vector<Playbook>&() const { return get(); }
};
inline constexpr ProcessPlaybooks PLAYBOOKS{};

}  // namespace mervane_lib::playbooks
