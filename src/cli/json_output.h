#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "cli/output.h"
#include "records/json_writer.h"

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

// Hands a long text on in pieces as it is built, so that it is never held whole. Every piece but
// the last ends with a line feed: pretty JSON has none inside a string, so no piece splits a
// character or an escape.
class TextChunks {
public:
  explicit TextChunks(std::function<void(std::string_view)> sink, std::size_t piece_bytes = 64 * 1024)
      : sink_(std::move(sink)), piece_bytes_(piece_bytes) {}

  void feed(std::string_view text);
  // Hands on what is left.
  void finish();

private:
  std::function<void(std::string_view)> sink_;
  std::size_t piece_bytes_;
  std::string pending_;
};

// Records as one pretty JSON array and a line feed, fed to `chunks` as each record is added.
// An array dropped before `finish` has handed on only the pieces already full (none for a short one).
template <typename Record>
class JsonListStream {
public:
  explicit JsonListStream(TextChunks& chunks) : chunks_(chunks) { out_.begin_array(); }

  void add(const Record& record) {
    write_json(out_, record);
    chunks_.feed(out_.take_text());
  }

  void finish() {
    out_.end_array();
    chunks_.feed(out_.take_text());
    chunks_.feed("\n");
    chunks_.finish();
  }

private:
  TextChunks& chunks_;
  JsonWriter out_{true};
};

template <typename Record>
void write_json_list(const std::vector<Record>& records, TextChunks& chunks) {
  JsonListStream<Record> list(chunks);
  for (const auto& record : records) list.add(record);
  list.finish();
}

}  // namespace mervane_lib::cli
