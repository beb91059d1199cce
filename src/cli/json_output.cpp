#include "cli/json_output.h"

#include <nlohmann/json.hpp>

#include "cli/output.h"
#include "records/json_writer.h"

namespace mervane_lib::cli {

std::string json_text(const nlohmann::json& value, bool pretty) {
  JsonWriter out(pretty);
  out.json_value(value);
  return std::move(out).text();
}

void print_json(const nlohmann::json& value) { print_line(json_text(value, true)); }

void print_json_compact(const nlohmann::json& value) { print_line(json_text(value, false)); }

void print_json_array(const std::vector<nlohmann::json>& values) {
  JsonWriter out(true);
  out.begin_array();
  for (const auto& v : values) out.json_value(v);
  out.end_array();
  print_line(out.text());
}

}  // namespace mervane_lib::cli
