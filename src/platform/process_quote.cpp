#include "platform/process.h"

namespace mervane_lib::platform {

std::string quote_windows_command_line(const std::vector<std::string>& args) {
  std::string line;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (i) line += ' ';
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
      line += arg;
      continue;
    }
    line += '"';
    size_t backslashes = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      if (c == '"') {
        // Backslashes before a quote are doubled, and the quote itself escaped.
        line.append(backslashes * 2 + 1, '\\');
      } else {
        line.append(backslashes, '\\');
      }
      backslashes = 0;
      line += c;
    }
    // Backslashes before the closing quote are doubled so that it stays a closing quote.
    line.append(backslashes * 2, '\\');
    line += '"';
  }
  return line;
}

}  // namespace mervane_lib::platform
