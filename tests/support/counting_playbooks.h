#pragma once

#include <vector>

#include "playbooks/playbook_source.h"

namespace mervane_lib::test_support {

// A playbook source that counts how often a detector asked for its list (an empty one).
class CountingPlaybooks {
public:
  CountingPlaybooks() { asked_ = 0; }

  playbooks::PlaybookSource source() const { return playbooks::PlaybookSource(&load); }
  int asked() const { return asked_; }

private:
  static const std::vector<playbooks::Playbook>& load() {
    static const std::vector<playbooks::Playbook> none;
    ++asked_;
    return none;
  }
  static inline int asked_ = 0;
};

}  // namespace mervane_lib::test_support
