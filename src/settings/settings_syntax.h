#pragma once

// Words the settings reader's syntax errors. The JSON library finds that the text is malformed;
// this looks at the text where the reader's cursor stopped and names the fault there the way
// stored settings have always been reported.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_tokens.h"

namespace mervane_lib::settings_syntax {

struct ReadError {
  std::string message;
  std::size_t index;  // bytes consumed when reading stopped
};

// The text being read and the error that stopped reading it, shared by the reader and the
// diagnoser.
class ErrorRecorder {
protected:
  explicit ErrorRecorder(std::string_view text) : text_(text) {}

  // Records the error; false, which stops reading.
  bool fail_at(std::string message, std::size_t index) {
    error_ = ReadError{std::move(message), index};
    return false;
  }
  // An error found while looking at (not consuming) the byte at `index`.
  bool fail_peek(std::string message, std::size_t index) {
    return fail_at(std::move(message), std::min(text_.size(), index + 1));
  }

  std::size_t skip_ws(std::size_t i) const { return settings_tokens::skip_json_space(text_, i); }

  std::string_view text_;
  std::optional<ReadError> error_;
};

// An open container, by its bracket.
enum class Bracket : char { object, array };

// What the reader met last before the cursor.
enum class Last : char { nothing, object_opened, array_opened, key, value };

// The syntax error at `pos` (the reader's cursor) in `text`, given the containers still open
// (innermost last) and what came last. Nothing when the text holds no fault this can word there.
std::optional<ReadError> diagnose_syntax(std::string_view text, std::size_t pos, const std::vector<Bracket>& open,
                                         Last last);

}  // namespace mervane_lib::settings_syntax
