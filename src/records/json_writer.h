#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/optional_traits.h"

namespace mervane_lib {

// Shortest decimal text that reads back to the same value at the value's own width, always with
// a fraction or an exponent ("15.0", "37.5", "1e-7", "1.5e20"). Only for finite values.
std::string format_float(float value);
std::string format_float(double value);
// The same digits in plain decimal notation, never an exponent ("1e20" is
// "100000000000000000000.0"). Only for finite values.
std::string format_float_plain(double value);

class JsonWriter;

// A list of records as a JSON array of their objects, in list order. Each record type offers
// `write_json(JsonWriter&, const Record&)`.
template <typename Record>
void write_json(JsonWriter& out, const std::vector<Record>& records);

// Streams JSON text in one of two layouts: compact (no white space) or pretty (two-space
// indentation, one key or element per line, "[]" and "{}" for empty containers).
// Keys come out in the order they are written; the caller owns the structure's correctness.
class JsonWriter {
public:
  explicit JsonWriter(bool pretty) : pretty_(pretty) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  void null_value();
  void bool_value(bool value);
  void uint_value(std::uint64_t value);
  void int_value(std::int64_t value);
  // Non-finite values are written as null.
  void float_value(float value);
  void float_value(double value);
  void string_value(std::string_view value);
  void string_array(const std::vector<std::string>& values);
  // A dynamic value: objects in their own (sorted) key order, floats by the rules above.
  void json_value(const nlohmann::json& value);

  // One key of an object and its value.
  template <typename T>
  void field(std::string_view name, const T& value) {
    key(name);
    typed_value(value);
  }
  // A value by its type: text, flag, whole number, float, list of texts, or a record or list
  // of records through their `write_json`. An empty optional is null.
  template <typename T>
  void typed_value(const T& value) {
    if constexpr (is_optional<T>::value) {
      if (value) typed_value(*value);
      else null_value();
    } else if constexpr (std::is_same_v<T, bool>) {
      bool_value(value);
    } else if constexpr (std::is_floating_point_v<T>) {
      float_value(value);
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
      uint_value(value);
    } else if constexpr (std::is_integral_v<T>) {
      int_value(value);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      string_value(value);
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
      string_array(value);
    } else {
      write_json(*this, value);
    }
  }

  const std::string& text() const& { return out_; }
  std::string text() && { return std::move(out_); }
  // The text written since the last take; the structure stays open, so writing goes on.
  std::string take_text() { return std::exchange(out_, std::string()); }

private:
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void newline_indent();
  void raw(std::string_view text);

  bool pretty_;
  std::string out_;
  // One entry per open container: whether it has an element yet.
  std::vector<bool> has_element_;
  bool after_key_ = false;
};

// Writes `text` as a JSON string literal: quotation mark, backslash and control characters
// escaped, everything else as UTF-8 (invalid bytes become U+FFFD).
void append_json_string(std::string& out, std::string_view text);

template <typename Record>
void write_json(JsonWriter& out, const std::vector<Record>& records) {
  out.begin_array();
  for (const auto& record : records) write_json(out, record);
  out.end_array();
}

// One record in the chosen layout.
template <typename Record>
std::string serialize_record(const Record& record, bool pretty) {
  JsonWriter out(pretty);
  write_json(out, record);
  return std::move(out).text();
}

// A list of records in the chosen layout.
template <typename Record>
std::string serialize_list(const std::vector<Record>& records, bool pretty) {
  return serialize_record(records, pretty);
}

}  // namespace mervane_lib
