/*
 * Picks the first playbook whose fingerprint prefix starts a given fingerprint and whose kind fits
 * that fingerprint.
 */
#include "playbooks/lookup.h"

namespace mervane_lib::playbooks {

namespace {

bool begins_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

const Playbook* find_playbook_for_fingerprint(const std::vector<Playbook>& playbooks, std::string_view fingerprint) {
  const bool log_fingerprint = begins_with(fingerprint, "log:");
  for (const Playbook& p : playbooks) {
    const auto& prefix = p.match.fingerprint_prefix;
    if (!prefix || !begins_with(fingerprint, *prefix)) continue;
    const bool kind_log = p.match.kind && *p.match.kind == "log";
    // A "log:" fingerprint needs kind "log", or no kind with a prefix that itself starts with
    // "log:"; any other fingerprint accepts every playbook not of kind "log", kind-less ones
    // included.
    const bool matches = log_fingerprint ? kind_log || (!p.match.kind && begins_with(*prefix, "log:")) : !kind_log;
    if (matches) return &p;
  }
  return nullptr;
}

}  // namespace mervane_lib::playbooks
