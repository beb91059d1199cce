#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "cli/output.h"
#include "records/json_writer.h"

namespace mervane_lib::cli {

// A dynamic JSON value as pretty JSON (sorted keys) and a line feed.
inline void print_json_value(const nlohmann::json& value) {
  JsonWriter out(true);
  out.json_value(value);
  print_line(out.text());
}

// A dynamic JSON value as compact JSON and a line feed.
inline void print_json_compact(const nlohmann::json& value) {
  JsonWriter out(false);
  out.json_value(value);
  print_line(out.text());
}

}  // namespace mervane_lib::cli
