#include "agent/export_bundle.h"

namespace mervane_lib::agent {

void write_json(JsonWriter& out, const ExportBundle& bundle) {
  out.begin_object();
  out.key("exported_at");
  out.string_value(bundle.exported_at);
  out.key("health");
  mervane_lib::write_json(out, bundle.health);
  out.key("issues");
  out.begin_array();
  for (const auto& issue : bundle.issues) mervane_lib::write_json(out, issue);
  out.end_array();
  out.key("note");
  out.string_value(bundle.note);
  out.end_object();
}

}  // namespace mervane_lib::agent
