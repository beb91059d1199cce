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
  const std::size_t last = text.rfind('\n');
  if (last == std::string_view::npos || pending_.size() + text.size() < piece_bytes_) {
    pending_ += text;
    return;
  }
  // The waiting text and this one's first line make one piece; its other whole lines are handed
  // on in place, so a long text (a record with a large value) is never copied here.
  const std::size_t first = text.find('\n');
  pending_.append(text.substr(0, first + 1));
  sink_(pending_);
  if (last > first) sink_(text.substr(first + 1, last - first));
  pending_.assign(text.substr(last + 1));
}

void TextChunks::finish() {
  if (!pending_.empty()) sink_(pending_);
  pending_.clear();
}

}  // namespace mervane_lib::cli
