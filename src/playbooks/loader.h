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

// A source of the process-wide list that loads it only when a detector first needs a playbook,
// so that a pass raising nothing never reads or parses the playbooks file.
inline PlaybookSource process_playbook_source() { return PlaybookSource(&process_playbooks); }

}  // namespace mervane_lib::playbooks
