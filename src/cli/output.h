#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mervane_lib::cli {

// One line of results on standard output; the line feed is added and the line flushed.
void print_line(std::string_view text);

// Each text as one line on standard output.
void print_lines(const std::vector<std::string>& lines);

// Text on standard output as it is (for texts that already end in a line feed).
void print_text(std::string_view text);

// One line on standard error.
void print_error_line(std::string_view text);

// Text on standard error as it is.
void print_error_text(std::string_view text);

}  // namespace mervane_lib::cli
