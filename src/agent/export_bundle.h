#pragma once

#include <string>
#include <vector>

#include "records/issue.h"
#include "records/json_writer.h"
#include "records/metrics.h"

namespace mervane_lib::agent {

inline constexpr const char* kExportNote =
    "Local export only \xE2\x80\x94 no data was sent to a server. Gemini API key was not included.";

// The export document handed to IT; it never holds the settings, so never the API key.
struct ExportBundle {
  std::string exported_at;
  HealthSummary health;
  std::vector<Issue> issues;
  std::string note;
};

void write_json(JsonWriter& out, const ExportBundle& bundle);

}  // namespace mervane_lib::agent
