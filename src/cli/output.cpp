#include "cli/output.h"

#include <string>

#include "platform/console.h"

namespace mervane_lib::cli {

using platform::StdStream;
using platform::write_stream;

void print_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  write_stream(StdStream::Out, line);
}

void print_text(std::string_view text) { write_stream(StdStream::Out, text); }

void print_error_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  write_stream(StdStream::Err, line);
}

void print_error_text(std::string_view text) { write_stream(StdStream::Err, text); }

}  // namespace mervane_lib::cli
