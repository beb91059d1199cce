/*
 * Words a syntax error at the reader's cursor by reading the text again from there.
 * diagnose_syntax builds a SyntaxDiagnoser, which uses the innermost open container and the last
 * thing read to decide what may follow. It then checks a value, string, number or literal as
 * needed. Each check records a message and an offset through the shared ErrorRecorder and returns
 * false. A check that finds nothing wrong also returns false but records nothing, so run then
 * yields no error.
 */
#include "settings/settings_syntax.h"

#include "base/utf8.h"

namespace mervane_lib::settings_syntax {

namespace {

using settings_tokens::classify_number;
using settings_tokens::number_end;

class SyntaxDiagnoser : ErrorRecorder {
public:
  explicit SyntaxDiagnoser(std::string_view text) : ErrorRecorder(text) {}

  // The bool from diagnose is dropped: whether an error was found is told only by error_ being
  // set.
  std::optional<ReadError> run(std::size_t pos, const std::vector<Bracket>& open, Last last) {
    diagnose(pos, open, last);
    return std::move(error_);
  }

private:
  // Words the syntax error at the cursor from what the text holds there.
  bool diagnose(std::size_t pos, const std::vector<Bracket>& open, Last last) {
    // White space is skipped before looking, so at_end means only white space remains.
    std::size_t i = skip_ws(pos);
    const bool at_end = i >= text_.size();
    // With no container open the cursor stands before the top-level value. For example, the text "
    // " at pos 0 gives i = 2 and "EOF while parsing a value" at index min(2, 3) = 2.
    if (open.empty()) return at_end ? fail_peek("EOF while parsing a value", i) : diagnose_value(i);
    const bool in_object = open.back() == Bracket::object;
    switch (last) {
      case Last::key:
        if (at_end) return fail_peek("EOF while parsing an object", i);
        if (text_[i] != ':') return fail_peek("expected `:`", i);
        return diagnose_value(skip_ws(i + 1));
      case Last::object_opened:
        if (at_end) return fail_peek("EOF while parsing an object", i);
        if (text_[i] == '"') return diagnose_string(i);
        return fail_peek("key must be a string", i);
      case Last::array_opened:
        if (at_end) return fail_peek("EOF while parsing a list", i);
        return diagnose_value(i);
      // Any other last token with a container open means an element ended here, so a comma must
      // come next.
      default: break;
    }
    if (at_end) return fail_peek(in_object ? "EOF while parsing an object" : "EOF while parsing a list", i);
    if (text_[i] != ',') return fail_peek(in_object ? "expected `,` or `}`" : "expected `,` or `]`", i);
    const std::size_t j = skip_ws(i + 1);
    if (j >= text_.size()) return fail_peek("EOF while parsing a value", j);
    // For example, "[1, ]" with the cursor after 1: j lands on ']' at 4, and "trailing comma" is
    // reported at 5.
    if (text_[j] == (in_object ? '}' : ']')) return fail_peek("trailing comma", j);
    if (!in_object) return diagnose_value(j);
    if (text_[j] == '"') return diagnose_string(j);
    return fail_peek("key must be a string", j);
  }

  // The first byte chooses the kind of value; any other byte is "expected value" just past it.
  bool diagnose_value(std::size_t i) {
    if (i >= text_.size()) return fail_peek("EOF while parsing a value", i);
    const char c = text_[i];
    if (c == '"') return diagnose_string(i);
    if (c == '-' || is_ascii_digit(c)) return diagnose_number(i);
    if (c == 't') return diagnose_ident(i, "true");
    if (c == 'f') return diagnose_ident(i, "false");
    if (c == 'n') return diagnose_ident(i, "null");
    return fail_peek("expected value", i);
  }

  // Comparison starts at the word's second letter because the first one chose the word. For
  // example, "trxe" at 0 fails at 'x' with index 3, and "tru" ends at index 3. A whole match
  // records nothing, and what follows the word is not examined.
  bool diagnose_ident(std::size_t i, std::string_view word) {
    for (std::size_t k = 1; k < word.size(); ++k) {
      if (i + k >= text_.size()) return fail_at("EOF while parsing a value", text_.size());
      if (text_[i + k] != word[k]) return fail_at("expected ident", i + k + 1);
    }
    return false;
  }

  static bool is_hex(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

  // Reads four hex digits at `j`; returns the value, or nothing after recording the error.
  std::optional<unsigned> hex4(std::size_t& j) {
    // Fewer than four bytes left is an EOF at the text's end, even when one of them is not a hex
    // digit.
    if (j + 4 > text_.size()) {
      fail_at("EOF while parsing a string", text_.size());
      return std::nullopt;
    }
    unsigned v = 0;
    for (int k = 0; k < 4; ++k, ++j) {
      const char c = text_[j];
      if (!is_hex(c)) {
        fail_at("invalid escape", j + 1);
        return std::nullopt;
      }
      // OR-ing with 0x20 lowercases letters, so both cases map to 10 to 15. For example, "00e9"
      // gives 233, and j ends just past the fourth digit.
      v = v * 16 + static_cast<unsigned>(is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return v;
  }

  // valid_from marks where the current run of raw bytes began. Each run is checked as UTF-8 at the
  // next backslash or closing quote, so escapes never enter that check.
  bool diagnose_string(std::size_t i) {
    std::size_t j = i + 1;
    std::size_t valid_from = j;
    while (true) {
      if (j >= text_.size()) return fail_at("EOF while parsing a string", text_.size());
      const auto c = static_cast<unsigned char>(text_[j]);
      if (c == '"') {
        if (!is_valid_utf8(text_.substr(valid_from, j - valid_from)))
          return fail_at("invalid unicode code point", j + 1);
        break;
      }
      // A raw byte below 0x20 is rejected, with the error just past it.
      if (c < 0x20) return fail_at("control character (\\u0000-\\u001F) found while parsing a string", j + 1);
      if (c != '\\') {
        ++j;
        continue;
      }
      // The run before the backslash is checked here, and the error stands at the backslash
      // itself.
      if (!is_valid_utf8(text_.substr(valid_from, j - valid_from))) return fail_at("invalid unicode code point", j);
      if (++j >= text_.size()) return fail_at("EOF while parsing a string", text_.size());
      const char e = text_[j++];
      if (e == 'u') {
        auto v = hex4(j);
        if (!v) return false;
        // A value in DC00 to DFFF coming first is an error at the end of its four digits.
        if (*v >= 0xDC00 && *v <= 0xDFFF) return fail_at("lone leading surrogate in hex escape", j);
        if (*v >= 0xD800 && *v <= 0xDBFF) {
          // Without a trailing surrogate right after it the leading one is lone: the error
          // stands where it ends, as for a lone trailing one.
          const std::size_t leading_end = j;
          for (char expected : {'\\', 'u'}) {
            if (j >= text_.size()) return fail_at("EOF while parsing a string", text_.size());
            if (text_[j++] != expected) return fail_at("lone leading surrogate in hex escape", leading_end);
          }
          auto low = hex4(j);
          if (!low) return false;
          if (*low < 0xDC00 || *low > 0xDFFF) return fail_at("lone leading surrogate in hex escape", leading_end);
        }
      } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
        // Here j is already past the escape letter, so the error stands just after it.
        return fail_at("invalid escape", j);
      }
      // The next raw run starts after the escape.
      valid_from = j;
    }
    return false;
  }

  // Follows the JSON number shape, failing at the first byte that breaks it.
  bool diagnose_number(std::size_t i) {
    std::size_t j = i;
    if (text_[j] == '-') ++j;
    if (j >= text_.size()) return fail_at("invalid number", j);
    const char first = text_[j++];
    if (first == '0') {
      // For example, "01" at 0: first is '0', j = 1, and the error is at index 2.
      if (j < text_.size() && is_ascii_digit(text_[j])) return fail_peek("invalid number", j);
    } else if (is_ascii_digit(first)) {
      while (j < text_.size() && is_ascii_digit(text_[j])) ++j;
    } else {
      // Here j is one past the offending byte, so for "-x" the error is at 2.
      return fail_at("invalid number", j);
    }
    if (j < text_.size() && text_[j] == '.') {
      ++j;
      if (j >= text_.size()) return fail_peek("EOF while parsing a value", j);
      if (!is_ascii_digit(text_[j])) return fail_peek("invalid number", j);
      while (j < text_.size() && is_ascii_digit(text_[j])) ++j;
    }
    if (j < text_.size() && (text_[j] == 'e' || text_[j] == 'E')) {
      ++j;
      if (j < text_.size() && (text_[j] == '+' || text_[j] == '-')) ++j;
      if (j >= text_.size()) return fail_at("invalid number", j);
      // The exponent needs one digit; j has moved past the byte tested, so the error stands after
      // it.
      if (!is_ascii_digit(text_[j++])) return fail_at("invalid number", j);
    }
    // The syntax holds, so only range is left. For example, "1e400" ends at 5 and is reported out
    // of range there.
    const std::size_t end = number_end(text_, i);
    if (classify_number(text_.substr(i, end - i)).out_of_range) return fail_at("number out of range", end);
    return false;
  }
};

}  // namespace

// Each call uses a fresh diagnoser, so no error carries over between calls.
std::optional<ReadError> diagnose_syntax(std::string_view text, std::size_t pos, const std::vector<Bracket>& open,
                                         Last last) {
  return SyntaxDiagnoser(text).run(pos, open, last);
}

}  // namespace mervane_lib::settings_syntax
