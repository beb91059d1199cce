// Any bytes given to the playbooks reader end in a list or an error, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "playbooks/lookup.h"
#include "playbooks/playbook_yaml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto file = mervane_lib::playbooks::parse_playbooks_yaml(text);
  if (file) {
    (void)mervane_lib::playbooks::find_playbook_for_fingerprint(file->playbooks, "threshold:cpu");
    (void)mervane_lib::playbooks::find_playbook_for_fingerprint(file->playbooks, "log:cbs");
  }
  return 0;
}
