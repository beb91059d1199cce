/*
 * Writes an ExportBundle as one JSON object whose four fields always come in the same order:
 * exported_at, health, issues, note.
 */
#include "agent/export_bundle.h"

namespace mervane_lib::agent {

void write_json(JsonWriter& out, const ExportBundle& bundle) {
  out.begin_object();
  out.field("exported_at", bundle.exported_at);
  out.field("health", bundle.health);
  out.field("issues", bundle.issues);
  out.field("note", bundle.note);
  out.end_object();
}

}  // namespace mervane_lib::agent
