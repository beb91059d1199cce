/*
 * Formats floats as shortest round-trip decimals, escapes text as JSON string literals, and
 * implements JsonWriter, which streams compact or pretty JSON into one string. Both float layouts
 * start from the digits and exponent that std::to_chars gives in scientific form. JsonWriter keeps
 * one flag per open container. before_value uses it to place commas and, when pretty, a newline
 * indented two spaces per open level, and it skips both right after a key. json_value walks an
 * nlohmann::json value onto the same calls.
 */
#include "records/json_writer.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "base/utf8.h"

namespace mervane_lib {

namespace {

// The shortest round-trip decimal digits of a finite value and the power of ten of the first.
struct ShortestDigits {
  bool negative = false;
  std::string digits;
  int exp10 = 0;
};

template <typename Float>
ShortestDigits shortest_digits(Float value) {
  char buf[64];
  // With a format but no precision, to_chars gives the shortest digits that read back to the same
  // value at Float's width. For example, 37.5 gives "3.75e+01", so digits becomes "375" and exp10
  // becomes 1.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  ShortestDigits d;
  if (sci.front() == '-') {
    d.negative = true;
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  for (char c : sci.substr(0, e))
    if (c != '.') d.digits += c;
  // Skips a '+' after the 'e', since from_chars does not accept one for integers; a '-' is kept
  // and read as the sign.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), d.exp10);
  return d;
}

// Lays out the shortest round-trip digits of a value: plain notation while the decimal point
// lies between `min_point` (exclusive, counted from the first digit) and `max_int_digits`,
// otherwise scientific notation with an unpadded exponent.
template <typename Float>
std::string format_shortest(Float value, int max_int_digits, int min_point) {
  const ShortestDigits d = shortest_digits(value);
  const std::string& digits = d.digits;
  const int exp10 = d.exp10;
  std::string out = d.negative ? "-" : "";
  const int length = static_cast<int>(digits.size());
  // For 37.5: digits "375", exp10 1, kk 2 and k -1. So the second branch gives "37" + "." + "5".
  const int kk = exp10 + 1;  // position of the decimal point relative to the first digit
  const int k = kk - length;
  // A whole number pads with kk - length zeros: 15 has digits "15" and kk 2, giving "15.0". Zero
  // has digits "0" and kk 1, giving "0.0".
  if (0 <= k && kk <= max_int_digits) {
    out += digits;
    out.append(static_cast<std::size_t>(kk - length), '0');
    out += ".0";
  } else if (0 < kk && kk <= max_int_digits) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (min_point < kk && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

}  // namespace

// Plain notation covers magnitudes from 1e-6 up to below 1e13 for float, and from 1e-5 up to below
// 1e16 for double.
std::string format_float(float value) { return format_shortest(value, 13, -6); }
std::string format_float(double value) { return format_shortest(value, 16, -5); }

std::string format_float_plain(double value) {
  const ShortestDigits d = shortest_digits(value);
  std::string out = d.negative ? "-" : "";
  const int point = d.exp10 + 1;  // digits before the decimal point
  // For 1e-7: point -6, so "0." is followed by six zeros and then "1", giving "0.0000001".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += d.digits;
  } else if (static_cast<std::size_t>(point) >= d.digits.size()) {
    out += d.digits;
    out.append(static_cast<std::size_t>(point) - d.digits.size(), '0');
    out += ".0";
  } else {
    out += d.digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += d.digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

namespace {
constexpr std::size_t kLongJsonString = 64 * 1024;
}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  std::string repaired;
  // The repaired copy is declared outside the if so that it outlives the view that text now holds.
  if (!is_valid_utf8(text)) {
    repaired = utf8_lossy(text);
    text = repaired;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  // Room for the escaped text, and after a long one for the rest of its record too: the output
  // then grows once, not to twice its size.
  std::size_t escaped = text.size() + 2;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') escaped += 1;
    else if (c < 0x20) escaped += 5;
  }
  // A string whose escaped form is 80 000 bytes reserves 90 000.
  if (escaped > kLongJsonString) escaped += escaped / 8;
  out.reserve(out.size() + escaped);
  out += '"';
  std::size_t plain = 0;  // start of the run of bytes that need no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Copies each run of bytes that need no escape with one append. Bytes 0x80 and up pass through
    // unchanged, since the text is valid UTF-8 by this point.
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  // The run after the last escaped byte, or the whole text if none needed escaping.
  out.append(text, plain, text.size() - plain);
  out += '"';
}

void JsonWriter::newline_indent() {
  out_ += '\n';
  out_.append(2 * has_element_.size(), ' ');
}

// A value right after a key stays on the key's line with no comma, and a value with no open
// container gets nothing before it. Otherwise a comma precedes every element but the first.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_element_.empty()) return;
  if (has_element_.back()) out_ += ',';
  has_element_.back() = true;
  if (pretty_) newline_indent();
}

void JsonWriter::raw(std::string_view text) {
  before_value();
  out_ += text;
}

void JsonWriter::open(char bracket) {
  before_value();
  out_ += bracket;
  has_element_.push_back(false);
}

// The level is popped first, so a closing bracket after elements lands on a new line at the
// parent's depth. An empty container closes at once as "[]" or "{}".
void JsonWriter::close(char bracket) {
  const bool had = has_element_.back();
  has_element_.pop_back();
  if (pretty_ && had) newline_indent();
  out_ += bracket;
}

void JsonWriter::begin_object() { open('{'); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('['); }
void JsonWriter::end_array() { close(']'); }

void JsonWriter::key(std::string_view name) {
  before_value();
  append_json_string(out_, name);
  out_ += pretty_ ? ": " : ":";
  // Makes the next value skip the comma and indent, which this key already received.
  after_key_ = true;
}

void JsonWriter::null_value() { raw("null"); }
void JsonWriter::bool_value(bool value) { raw(value ? "true" : "false"); }
void JsonWriter::uint_value(std::uint64_t value) { raw(std::to_string(value)); }
void JsonWriter::int_value(std::int64_t value) { raw(std::to_string(value)); }

void JsonWriter::float_value(float value) {
  // NaN and infinities have no JSON form and would break the float formatter, so they become null.
  if (!std::isfinite(value)) return null_value();
  raw(format_float(value));
}

void JsonWriter::float_value(double value) {
  if (!std::isfinite(value)) return null_value();
  raw(format_float(value));
}

void JsonWriter::string_value(std::string_view value) {
  before_value();
  append_json_string(out_, value);
}

void JsonWriter::string_array(const std::vector<std::string>& values) {
  begin_array();
  for (const auto& v : values) string_value(v);
  end_array();
}

void JsonWriter::json_value(const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::object:
      begin_object();
      for (const auto& [k, v] : value.items()) {
        key(k);
        json_value(v);
      }
      end_object();
      break;
    case T::array:
      begin_array();
      for (const auto& v : value) json_value(v);
      end_array();
      break;
    case T::string: string_value(value.get_ref<const std::string&>()); break;
    case T::boolean: bool_value(value.get<bool>()); break;
    case T::number_unsigned: uint_value(value.get<std::uint64_t>()); break;
    case T::number_integer: int_value(value.get<std::int64_t>()); break;
    case T::number_float: float_value(value.get<double>()); break;
    // Null, and any type not listed above, is written as null.
    default: null_value(); break;
  }
}

}  // namespace mervane_lib
