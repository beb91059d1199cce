#pragma once

#include <vector>

#include "playbooks/playbook.h"

namespace mervane_lib::playbooks {

// Where a detector takes its playbooks from, asked only when a finding needs one: the process's
// list is then loaded at its first real use, so a pass that raises nothing never reads or parses
// the playbooks file.
class PlaybookSource {
public:
  // No playbooks: every detector uses its own default texts.
  PlaybookSource() = default;
  // A list at hand, which must outlive the source.
  PlaybookSource(const std::vector<Playbook>& list) : list_(&list) {}
  // The list that `load` gives, asked for at each need.
  explicit PlaybookSource(const std::vector<Playbook>& (*load)()) : load_(load) {}

  const std::vector<Playbook>& get() const;

private:
  const std::vector<Playbook>* list_ = nullptr;
  const std::vector<Playbook>& (*load_)() = nullptr;
};

}  // namespace mervane_lib::playbooks
