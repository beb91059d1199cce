/*
 * Tests find_playbook_for_fingerprint, which returns a pointer into the list or nullptr. The cases
 * show that the earliest matching playbook wins over a longer prefix, that prefixes compare
 * case-sensitively, and that an empty prefix matches any fingerprint, even an empty one. They also
 * show that a playbook's kind and prefix decide whether it may serve a "log:" or "threshold:"
 * fingerprint: "Log" is not kind log, and "log" without its colon serves no log: fingerprint.
 */
#include "playbooks/lookup.h"

#include <gtest/gtest.h>

namespace mervane_lib::playbooks {
namespace {

// Sets only id and match rule, leaving the other fields default.
Playbook pb(std::string id, std::optional<std::string> kind, std::optional<std::string> prefix) {
  Playbook p;
  p.id = std::move(id);
  p.match.kind = std::move(kind);
  p.match.fingerprint_prefix = std::move(prefix);
  return p;
}

TEST(PlaybookLookup, FirstMatchWithTheKindRule) {
  // Order matters: no-prefix is first yet never chosen, and wifi-disconnect precedes the longer
  // wifi-disconnect:x prefix.
  const std::vector<Playbook> list = {
      pb("no-prefix", "threshold", std::nullopt),
      pb("disk", "threshold", "threshold:disk"),
      pb("cpu", "threshold", "threshold:cpu"),
      pb("wifi-disconnect", "threshold", "threshold:wifi_disconnect"),
      pb("wifi", "threshold", "threshold:wifi"),
      pb("wifi-longer-later", "threshold", "threshold:wifi_disconnect:x"),
      pb("cbs", "log", "log:cbs"),
      pb("Log-kind", "Log", "log:"),
      pb("kindless-log", std::nullopt, "log:"),
      pb("kindless-log-no-colon", std::nullopt, "log"),
      pb("log-kind-threshold-prefix", "log", "threshold:"),
      pb("process-cpu", "threshold", "threshold:process_cpu"),
      pb("capital-Log-any", "Log", "event:"),
      pb("empty-prefix", "event", ""),
  };
  struct Case {
    const char* fingerprint;
    const char* id;  // nullptr: nothing found
  } cases[] = {
      {"threshold:disk", "disk"},
      {"threshold:cpu", "cpu"},
      {"threshold:process_cpu", "process-cpu"},  // "threshold:cpu" does not begin it
      {"threshold:wifi", "wifi"},
      {"threshold:wifi_disconnect", "wifi-disconnect"},
      {"threshold:wifi_disconnect:xyz", "wifi-disconnect"},  // earlier wins over longer
      {"log:cbs:component", "cbs"},
      {"log:cbsx", "cbs"},
      {"log:other", "kindless-log"},  // "Log" is not kind log; "log" without colon never serves log:
      {"event:disk:7", "capital-Log-any"},
      {"event:other", "capital-Log-any"},
      {"other:thing", "empty-prefix"},
      {"Threshold:cpu", "empty-prefix"},  // case-sensitive
      {"", "empty-prefix"},
  };
  for (const auto& c : cases) {
    const Playbook* p = find_playbook_for_fingerprint(list, c.fingerprint);
    // A null id expects no match.
    if (!c.id) {
      EXPECT_EQ(p, nullptr) << c.fingerprint;
    } else {
      // Asserted first so a miss stops the case before p is dereferenced.
      ASSERT_NE(p, nullptr) << c.fingerprint;
      EXPECT_EQ(p->id, c.id) << c.fingerprint;
    }
  }
}

TEST(PlaybookLookup, NothingFound) {
  // An empty list finds nothing.
  EXPECT_EQ(find_playbook_for_fingerprint({}, "threshold:cpu"), nullptr);
  // Each entry is barred for these fingerprints: kind log with a threshold prefix, a kindless
  // "log" prefix lacking the colon, and kind event with a log: prefix, so even "log:" itself finds
  // nothing.
  const std::vector<Playbook> only_log_kinds = {pb("a", "log", "threshold:"), pb("b", std::nullopt, "log"),
                                                pb("c", "event", "log:")};
  for (const char* f : {"threshold:cpu", "log:cbs", "log:"})
    EXPECT_EQ(find_playbook_for_fingerprint(only_log_kinds, f), nullptr) << f;
}

}  // namespace
}  // namespace mervane_lib::playbooks
