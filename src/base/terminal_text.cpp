#include "base/terminal_text.h"

#include "base/text.h"

namespace mervane_lib {

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
}

std::string neutralise_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t control = control_character_length(text, i);
    // Line breaks and tabs lay text out; the rest (C1 among them: CSI and the other
    // single-character escapes of 8-bit terminals) would drive the terminal.
    if (control == 0 || text[i] == '\n' || text[i] == '\t') {
      out += text[i];
    } else {
      out += kReplacement;
      i += control - 1;
    }
  }
  return out;
}

}  // namespace mervane_lib
