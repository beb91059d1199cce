#include "cli/output.h"

#include <string>

#include "base/terminal_text.h"
#include "platform/console.h"

namespace mervane_lib::cli {

using platform::StdStream;

namespace {

// Output may carry text from outside (log lines, event messages, paths). A terminal gets it
// with control characters neutralised; a file or pipe gets the bytes exactly.
void write_out(StdStream stream, std::string_view text) {
  if (platform::stream_is_terminal(stream)) {
    platform::write_stream(stream, neutralise_controls(text));
  } else {
    platform::write_stream(stream, text);
  }
}

void write_line(StdStream stream, std::string_view text) {
  if (stream == StdStream::Err) {
    // One write, so that the line stays whole beside other writers of the stream.
    std::string line(text);
    line += '\n';
    return write_out(stream, line);
  }
  write_out(stream, text);
  platform::write_stream(stream, "\n");
}

}  // namespace

void print_line(std::string_view text) { write_line(StdStream::Out, text); }

void print_lines(const std::vector<std::string>& lines) {
  for (const auto& l : lines) print_line(l);
}

void print_text(std::string_view text) { write_out(StdStream::Out, text); }

void flush_output() { platform::flush_standard_output(); }

void print_error_line(std::string_view text) { write_line(StdStream::Err, text); }

void print_error_text(std::string_view text) { write_out(StdStream::Err, text); }

}  // namespace mervane_lib::cli
