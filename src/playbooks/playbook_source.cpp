/*
 * Gives the held list, else the loader's result, else one shared empty list.
 */
#include "playbooks/playbook_source.h"

namespace mervane_lib::playbooks {

const std::vector<Playbook>& PlaybookSource::get() const {
  if (list_) return *list_;
  if (load_) return load_();
  static const std::vector<Playbook> none;
  return none;
}

}  // namespace mervane_lib::playbooks
