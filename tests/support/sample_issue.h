#pragma once

#include "records/issue.h"

namespace mervane_lib::test_support {

// An open threshold issue with every text set, evidence included, and no triage data. The
// summary holds a quotation mark and a line break, which JSON escapes and prompts keep.
inline Issue sample_issue() {
  Issue i;
  i.id = "11111111-2222-4333-8444-555555555555";
  i.fingerprint = "threshold:cpu";
  i.title = "CPU busy";
  i.summary = "The CPU stayed \"high\".\nFor minutes.";
  i.severity = Severity::warning;
  i.category = Category::performance;
  i.occurrence_count = 3;
  i.first_seen = "2026-01-01T00:00:00+00:00";
  i.last_seen = "2026-01-02T00:00:00+00:00";
  i.recommendations = {"Close apps", "Restart"};
  i.evidence = "cpu=97";
  i.source = "threshold";
  return i;
}

}  // namespace mervane_lib::test_support
