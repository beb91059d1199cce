#pragma once

// Words the settings reader's syntax errors. The JSON library finds that the text is malformed;
// this looks at the text where the reader's cursor stopped and names the fault there the way
// stored settings have always been reported.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervane_lib::settings_syntax {

struct ReadError {
  std::string message;
  std::size_t index;  // bytes consumed when reading stopped

  // An error found while looking at (not consuming) the byte at `index`.
  static ReadError peeking(std::string message, std::string_view text, std::size_t index);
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
