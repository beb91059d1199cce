#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mervane_lib::cli {

// Standard output is written in large blocks (see platform/console.h): what must be seen at
// once, such as a watch pass's line, is followed by flush_output(). Standard error is not held.

// One line of results on standard output; the line feed is added.
void print_line(std::string_view text);

// Each text as one line on standard output.
void print_lines(const std::vector<std::string>& lines);

// Text on standard output as it is (for texts that already end in a line feed).
void print_text(std::string_view text);

// Writes out what standard output holds.
void flush_output();

// One line on standard error.
void print_error_line(std::string_view text);

// Text on standard error as it is.
void print_error_text(std::string_view text);

}  // namespace mervane_lib::cli
