#pragma once

#include <string>
#include <string_view>

namespace mervane_lib::collectors::filelog {

// All tests take the line as it was read: the texts they look for match in any ASCII letter case.

// Lines that mention an error only to say there was none, or that are verbose chatter.
bool is_suppressed_line(std::string_view line);

// Lines that look like an error report.
bool is_concerning_line(std::string_view line);

// Whether "corrupt" occurs as a whole word.
bool has_word_corrupt(std::string_view line);

// How alike two lines that differ only in digits are to the tests here. A burst repeats a few
// messages with other numbers in them, and a line like one already dealt with need not be
// tested again.
enum class DigitLikeness {
  unlike,      // of other lengths, or other bytes differ, or a differing 0 may begin a hex value
  same_shape,  // line_shape gives both the same shape
  same_rules,  // and each test here gives both the same outcome: no differing digit is one that a
               // suppression or concerning text holds (0 and 8)
};
DigitLikeness digit_likeness(std::string_view a, std::string_view b);

// The line with bracketed parts, hex values, numbers, web addresses and month names replaced
// by placeholders, reduced to ASCII words joined by single spaces.
std::string line_shape(std::string_view line);

// The first 8 bytes of the SHA-256 digest of the text, as 16 lower-case hex digits.
std::string short_sha256_hex(std::string_view text);

// Whether the path, with "\" read as "/" and ASCII lower-cased, ends with "/cbs.log".
bool is_cbs_log_path(std::string_view path);

}  // namespace mervane_lib::collectors::filelog
