#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "playbooks/playbook.h"
#include "playbooks/playbook_source.h"

namespace mervane_lib::playbooks {

// The playbooks of `<data_dir>/playbooks.yaml` (UTF-8 path) when that path exists, else those
// of the built-in text. Fails with "read external playbooks" when the file is there but cannot
// be read as UTF-8 text (no fallback then), or with "parse playbooks yaml".
Result<std::vector<Playbook>> load_playbooks_from(const std::string& data_dir);

// The list from the data directory; a failure is logged and gives an empty list.
std::vector<Playbook> load_playbooks();

// The process-wide list, loaded at the first use (once, even when threads race to it) and kept
// unchanged for the life of the process.
const std::vector<Playbook>& process_playbooks();

// The process-wide list. Converts to the list itself, which loads it:
//   find_playbook_for_fingerprint(PLAYBOOKS, "threshold:cpu")
// or to a source that loads it only when a detector first needs a playbook.
struct ProcessPlaybooks {
  const std::vector<Playbook>& get() const { return process_playbooks(); }
  operator const std::vector<Playbook>&() const { return get(); }
  operator PlaybookSource() const { return PlaybookSource(&process_playbooks); }
};
inline constexpr ProcessPlaybooks PLAYBOOKS{};

}  // namespace mervane_lib::playbooks
