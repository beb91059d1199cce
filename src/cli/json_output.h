#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace mervane_lib::cli {

// JSON text of a value the command line assembles itself: object keys sorted by byte value,
// pretty (two-space indentation, "[]" and "{}" for empties) or compact (no white space).
// Records keep their declared key order through their own writers (records/json_writer.h).
std::string json_text(const nlohmann::json& value, bool pretty);

// The value as pretty JSON and a line feed on standard output.
void print_json(const nlohmann::json& value);

// The value as compact JSON and a line feed on standard output.
void print_json_compact(const nlohmann::json& value);

// The values as one pretty JSON array and a line feed on standard output.
void print_json_array(const std::vector<nlohmann::json>& values);

}  // namespace mervane_lib::cli
