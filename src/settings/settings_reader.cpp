// The settings reader streams the text through the JSON library's event interface so that a
// repeated key is seen (a parsed document would keep only one of them) and every error carries
// the position where reading stopped. The library validates the syntax; this file follows each
// event with its own cursor over the text to know where tokens begin and end, and words the
// errors the way stored settings have always been reported.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "records/json_writer.h"
#include "settings/settings_fields.h"
#include "settings/settings_json.h"
#include "settings/settings_syntax.h"
#include "settings/settings_tokens.h"

namespace mervane_lib {

namespace {

using settings_fields::Field;
using settings_syntax::Bracket;
using settings_syntax::Last;
using settings_syntax::ReadError;
using settings_tokens::classify_number;
using settings_tokens::Number;
using settings_tokens::number_end;

// Containers nested this deep (the outer object is level 1) are refused.
constexpr int kDepthLimit = 128;

// The JSON library refuses a number beyond the range of a double wherever it stands, while
// an unknown key's value must be read past whatever it holds. So the library is shown such a
// number as a 0 padded with blanks to the same length; the reader still classifies every number
// from the text itself, and refuses one out of range where a value is read. Nothing when the
// text holds no such number.
std::optional<std::string> with_huge_numbers_masked(std::string_view text) {
  std::optional<std::string> masked;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      ++i;
      while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      ++i;
    } else if (c == '-' || is_ascii_digit(c)) {
      const std::size_t end = std::max(number_end(text, i), i + 1);
      if (end - i > 1 && classify_number(text.substr(i, end - i)).out_of_range) {
        if (!masked) masked.emplace(text);
        masked->replace(i, end - i, "0" + std::string(end - i - 1, ' '));
      }
      i = end;
    } else {
      ++i;
    }
  }
  return masked;
}

// A string as the reader's messages show it: quoted, with quotes, backslashes and control
// characters escaped.
std::string display_string(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", c);
        else out += ch;
    }
  }
  return out + "\"";
}

enum class TokenKind { null, boolean, number, string, begin_object, begin_array };

struct Token {
  explicit Token(TokenKind k) : kind(k) {}
  TokenKind kind;
  std::size_t start = 0;
  std::size_t end = 0;
  bool boolean = false;
  Number number;
  const std::string* text = nullptr;
  bool is_container() const { return kind == TokenKind::begin_object || kind == TokenKind::begin_array; }
};

std::string unexpected(const Token& t) {
  switch (t.kind) {
    case TokenKind::null: return "null";
    case TokenKind::boolean: return fmt::format("boolean `{}`", t.boolean ? "true" : "false");
    case TokenKind::string: return "string " + display_string(*t.text);
    case TokenKind::begin_object: return "map";
    case TokenKind::begin_array: return "sequence";
    case TokenKind::number:
      switch (t.number.kind) {
        case Number::unsigned_int: return fmt::format("integer `{}`", t.number.u);
        case Number::signed_int: return fmt::format("integer `{}`", t.number.i);
        case Number::floating: return fmt::format("floating point `{}`", format_float_plain(t.number.f));
      }
  }
  return "value";
}

struct Frame {
  enum Kind { top_object, top_array, string_list, target_list, wire_object, skip };
  explicit Frame(Kind k) : kind(k) {}
  Kind kind;
  std::size_t field = 0;   // top_object: the field awaiting its value; lists: the field
  // top_object: what the key just read leaves awaiting a value
  enum class Awaiting { nothing, field, unknown_key } awaiting = Awaiting::nothing;
  std::uint32_t seen = 0;  // top_object: fields met so far
  std::size_t count = 0;   // top_array: elements read
  bool counts = true;      // the container counts toward the nesting limit
  int open = 1;            // skip: containers still open inside the skipped value
  bool fails_entry = false;  // skip: the skipped value makes its latency entry invalid
  std::vector<Wire> entries;  // target_list
  // wire_object
  enum class WireKey { none, url, label, other } wire_key = WireKey::none;  // awaiting its value
  bool seen_url = false, seen_label = false, failed = false;
  WireNamed named;
};

class SettingsReader : settings_syntax::ErrorRecorder {
public:
  explicit SettingsReader(std::string_view text) : ErrorRecorder(text) {
    out_.latency_targets = default_latency_targets();
    out_.gemini_model = default_gemini_model();
    out_.self_log_watched_seeded = false;
  }

  Result<AppSettings> run() {
    if (text_.starts_with("\xEF\xBB\xBF")) {
      fail_peek("expected value", 0);
    } else if (const auto masked = with_huge_numbers_masked(text_)) {
      nlohmann::json::sax_parse(masked->begin(), masked->end(), this);
    } else {
      nlohmann::json::sax_parse(text_.begin(), text_.end(), this);
    }
    if (error_) {
      auto [line, column] = position_of_index(error_->index);
      return Error(fmt::format("{} at line {} column {}", error_->message, line, column));
    }
    return std::move(out_);
  }

  // Events of the JSON library.
  bool null() { return scalar(TokenKind::null, 4); }
  bool boolean(bool v) {
    Token t = token(TokenKind::boolean, v ? 4 : 5);
    t.boolean = v;
    return value(t);
  }
  bool number_integer(std::int64_t) { return number(); }
  bool number_unsigned(std::uint64_t) { return number(); }
  bool number_float(double, const std::string&) { return number(); }
  bool string(std::string& v) {
    Token t = token(TokenKind::string, string_length(start_of_next()));
    t.text = &v;
    return value(t);
  }
  bool binary(nlohmann::json::binary_t&) { return true; }
  bool start_object(std::size_t) { return value(token(TokenKind::begin_object, 1)); }
  bool start_array(std::size_t) { return value(token(TokenKind::begin_array, 1)); }
  bool end_object() { return end_container(); }
  bool end_array() { return end_container(); }
  bool key(std::string& k) {
    const std::size_t start = start_of_next();
    pos_ = start + string_length(start);
    last_ = Last::key;
    return on_key(k);
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = settings_syntax::diagnose_syntax(text_, pos_, open_, last_);
    if (!error_) {
      // Not expected to happen: every syntax error should be worded above.
      std::string what = ex.what();
      const std::size_t colon = what.find(": ");
      error_ = ReadError{colon == std::string::npos ? what : what.substr(colon + 2), position};
    }
    return false;
  }

private:
  // ---- positions -------------------------------------------------------------------------

  std::pair<std::size_t, std::size_t> position_of_index(std::size_t i) const {
    i = std::min(i, text_.size());
    const std::size_t nl = text_.substr(0, i).rfind('\n');
    const std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
    std::size_t line = 1;
    for (std::size_t k = 0; k < line_start; ++k)
      if (text_[k] == '\n') ++line;
    return {line, i - line_start};
  }

  // Where the next token begins: past white space and the separator before it.
  std::size_t start_of_next() const {
    std::size_t i = pos_;
    while (i < text_.size() && (settings_tokens::is_json_space(text_[i]) || text_[i] == ',' || text_[i] == ':')) ++i;
    return i;
  }

  std::size_t string_length(std::size_t start) const {
    std::size_t i = start + 1;
    while (i < text_.size() && text_[i] != '"') i += text_[i] == '\\' ? 2 : 1;
    return i + 1 - start;
  }

  Token token(TokenKind kind, std::size_t length) {
    Token t(kind);
    t.start = start_of_next();
    t.end = t.start + length;
    pos_ = t.end;
    return t;
  }

  bool scalar(TokenKind kind, std::size_t length) { return value(token(kind, length)); }

  bool number() {
    const std::size_t start = start_of_next();
    const std::size_t end = number_end(text_, start);
    // A digit right after a leading zero: the library ends the number there, this reader refuses it.
    if (end < text_.size() && is_ascii_digit(text_[end])) return fail_peek("invalid number", end);
    Token t = token(TokenKind::number, end - start);
    t.number = classify_number(text_.substr(start, end - start));
    return value(t);
  }

  // ---- structure -------------------------------------------------------------------------

  bool value(const Token& t) {
    const bool ok = dispatch(t);
    if (!ok) return false;
    if (t.is_container()) {
      const bool object = t.kind == TokenKind::begin_object;
      open_.push_back(object ? Bracket::object : Bracket::array);
      last_ = object ? Last::object_opened : Last::array_opened;
    } else {
      last_ = Last::value;
      if (open_.empty()) return finish(t.end);
    }
    return true;
  }

  // Opens a container that counts toward the nesting limit.
  bool enter(const Token& t, Frame frame) {
    if (depth_ + 1 >= kDepthLimit) return fail_peek("recursion limit exceeded", t.start);
    ++depth_;
    frames_.push_back(std::move(frame));
    return true;
  }

  // Starts skipping a container value.
  bool skip(const Token& t, bool counts, bool fails_entry) {
    Frame f(Frame::skip);
    f.fails_entry = fails_entry;
    f.counts = counts;
    if (counts) return enter(t, std::move(f));
    frames_.push_back(std::move(f));
    return true;
  }

  // Whether the value at hand belongs to an unknown key (read past without any checks but syntax).
  bool ignoring() const {
    if (frames_.empty()) return false;
    const Frame& f = frames_.back();
    return (f.kind == Frame::skip && !f.counts) || (f.kind == Frame::top_object && f.awaiting == Frame::Awaiting::unknown_key);
  }

  bool dispatch(const Token& t) {
    if (t.kind == TokenKind::number && t.number.out_of_range && !ignoring())
      return fail_at("number out of range", t.end);
    if (frames_.empty()) {
      if (t.kind == TokenKind::begin_object) return enter(t, Frame(Frame::top_object));
      if (t.kind == TokenKind::begin_array) return enter(t, Frame(Frame::top_array));
      return type_error(t, "struct AppSettings");
    }
    Frame& f = frames_.back();
    switch (f.kind) {
      case Frame::skip:
        if (t.is_container()) {
          if (f.counts) {
            if (depth_ + 1 >= kDepthLimit) return fail_peek("recursion limit exceeded", t.start);
            ++depth_;
          }
          ++f.open;
        }
        return true;
      case Frame::top_object: {
        const Frame::Awaiting awaiting = f.awaiting;
        f.awaiting = Frame::Awaiting::nothing;
        if (awaiting == Frame::Awaiting::unknown_key) return t.is_container() ? skip(t, false, false) : true;
        return field_value(f.field, t);
      }
      case Frame::top_array:
        if (f.count == settings_fields::fields().size()) return fail_peek("trailing characters", t.start);
        return field_value(f.count++, t);
      case Frame::string_list:
        if (t.kind != TokenKind::string) return type_error(t, "a string");
        (out_.*std::get<std::vector<std::string> AppSettings::*>(settings_fields::fields()[f.field].member))
            .push_back(*t.text);
        return true;
      case Frame::target_list:
        if (t.kind == TokenKind::string) {
          f.entries.emplace_back(*t.text);
          return true;
        }
        if (t.kind == TokenKind::begin_object) return enter(t, Frame(Frame::wire_object));
        if (t.kind == TokenKind::begin_array) return skip(t, true, true);
        return entry_failed(t.end);
      case Frame::wire_object: {
        const Frame::WireKey key = f.wire_key;
        f.wire_key = Frame::WireKey::none;
        if (key == Frame::WireKey::url || key == Frame::WireKey::label) {
          if (t.kind == TokenKind::string) (key == Frame::WireKey::url ? f.named.url : f.named.label) = *t.text;
          else f.failed = true;
        }
        return t.is_container() ? skip(t, true, false) : true;
      }
    }
    return true;
  }

  template <typename U>
  bool unsigned_value(const Token& t, U& slot, std::string_view expected) {
    if (t.kind != TokenKind::number) return type_error(t, expected);
    const Number& n = t.number;
    if (n.kind == Number::floating) return type_error(t, expected);
    if (n.kind == Number::signed_int || n.u > std::numeric_limits<U>::max())
      return fail_at(fmt::format("invalid value: {}, expected {}", unexpected(t), expected), t.end);
    slot = static_cast<U>(n.u);
    return true;
  }

  bool field_value(std::size_t index, const Token& t) {
    const Field& field = settings_fields::fields()[index];
    return std::visit(
        [&](auto member) -> bool {
          using M = decltype(member);
          if constexpr (std::is_same_v<M, bool AppSettings::*>) {
            if (t.kind != TokenKind::boolean) return type_error(t, "a boolean");
            out_.*member = t.boolean;
          } else if constexpr (std::is_same_v<M, std::uint32_t AppSettings::*>) {
            return unsigned_value(t, out_.*member, "u32");
          } else if constexpr (std::is_same_v<M, std::uint64_t AppSettings::*>) {
            return unsigned_value(t, out_.*member, "u64");
          } else if constexpr (std::is_same_v<M, double AppSettings::*>) {
            if (t.kind != TokenKind::number) return type_error(t, "f64");
            const Number& n = t.number;
            out_.*member = n.kind == Number::floating    ? n.f
                           : n.kind == Number::signed_int ? static_cast<double>(n.i)
                                                          : static_cast<double>(n.u);
          } else if constexpr (std::is_same_v<M, std::string AppSettings::*>) {
            if (t.kind != TokenKind::string) return type_error(t, "a string");
            out_.*member = *t.text;
          } else if constexpr (std::is_same_v<M, std::vector<std::string> AppSettings::*>) {
            if (t.kind != TokenKind::begin_array) return type_error(t, "a sequence");
            (out_.*member).clear();
            Frame f(Frame::string_list);
            f.field = index;
            return enter(t, std::move(f));
          } else {
            if (t.kind != TokenKind::begin_array) return type_error(t, "a sequence");
            Frame f(Frame::target_list);
            f.field = index;
            return enter(t, std::move(f));
          }
          return true;
        },
        field.member);
  }

  // A value of the wrong type: scalars are read whole first, containers are refused at their
  // opening bracket.
  bool type_error(const Token& t, std::string_view expected) {
    return fail_at(fmt::format("invalid type: {}, expected {}", unexpected(t), expected),
                   t.is_container() ? t.start : t.end);
  }

  // A latency entry that is neither a text nor a valid object. The list reader has moved on to
  // the separator or the closing bracket before it reports the entry.
  bool entry_failed(std::size_t end) {
    std::size_t i = skip_ws(end);
    if (i < text_.size() && text_[i] == ']') ++i;
    else if (i < text_.size() && text_[i] == ',') i = skip_ws(i + 1);
    return fail_at("data did not match any variant of untagged enum Wire", i);
  }

  bool on_key(const std::string& k) {
    Frame& f = frames_.back();
    if (f.kind == Frame::top_object) {
      const auto& table = settings_fields::fields();
      f.awaiting = Frame::Awaiting::unknown_key;
      for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].name != k) continue;
        if (f.seen & (1u << i)) {
          // The object reader has looked past the key for its closing brace.
          std::size_t at = skip_ws(pos_);
          if (at < text_.size() && text_[at] == '}') ++at;
          return fail_at(fmt::format("duplicate field `{}`", k), at);
        }
        f.seen |= 1u << i;
        f.awaiting = Frame::Awaiting::field;
        f.field = i;
        break;
      }
    } else if (f.kind == Frame::wire_object) {
      if (k == "url") {
        f.failed |= f.seen_url;
        f.seen_url = true;
        f.wire_key = Frame::WireKey::url;
      } else if (k == "label") {
        f.failed |= f.seen_label;
        f.seen_label = true;
        f.wire_key = Frame::WireKey::label;
      } else {
        f.wire_key = Frame::WireKey::other;
      }
    }
    return true;
  }

  bool end_container() {
    const std::size_t start = start_of_next();
    pos_ = start + 1;
    open_.pop_back();
    last_ = Last::value;
    if (frames_.back().counts) --depth_;
    if (frames_.back().kind == Frame::skip && --frames_.back().open > 0) return true;
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    switch (f.kind) {
      case Frame::skip:
        if (f.fails_entry) return entry_failed(pos_);
        break;
      case Frame::string_list: break;
      case Frame::target_list:
        out_.*std::get<std::vector<LatencyTarget> AppSettings::*>(settings_fields::fields()[f.field].member) =
            latency_targets_from_settings_entries(f.entries);
        break;
      case Frame::wire_object:
        if (f.failed || !f.seen_url) return entry_failed(pos_);
        frames_.back().entries.emplace_back(std::move(f.named));
        break;
      case Frame::top_object:
        for (std::size_t i = 0; i < settings_fields::kRequiredCount; ++i)
          if (!(f.seen & (1u << i)))
            return fail_at(fmt::format("missing field `{}`", settings_fields::fields()[i].name), pos_);
        break;
      case Frame::top_array:
        if (f.count < settings_fields::kRequiredCount)
          return fail_at(fmt::format("invalid length {}, expected struct AppSettings with {} elements", f.count,
                                     settings_fields::fields().size()),
                         pos_);
        break;
    }
    if (frames_.empty()) return finish(pos_);
    return true;
  }

  bool finish(std::size_t end) {
    const std::size_t i = skip_ws(end);
    if (i < text_.size()) return fail_peek("trailing characters", i);
    return true;
  }

  // ---- syntax errors ---------------------------------------------------------------------

  std::size_t pos_ = 0;
  std::vector<Bracket> open_;  // every open container, innermost last
  Last last_ = Last::nothing;
  int depth_ = 0;
  std::vector<Frame> frames_;
  AppSettings out_;
};

}  // namespace

Result<AppSettings> deserialize_app_settings(std::string_view text) { return SettingsReader(text).run(); }

}  // namespace mervane_lib
