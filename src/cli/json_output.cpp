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

void TextChunks::feed(std::string_view text) {
  pending_ += text;
  if (pending_.size() < piece_bytes_) return;
  const std::size_t end = pending_.rfind('\n');
  if (end == std::string::npos) return;
  sink_(std::string_view(pending_).substr(0, end + 1));
  pending_.erase(0, end + 1);
}

void TextChunks::finish() {
  if (!pending_.empty()) sink_(pending_);
  pending_.clear();
}

}  // namespace mervane_lib::cli
