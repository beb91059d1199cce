/*
 * Checks the line classification helpers from line_rules.h against fixed tables. The helpers
 * decide whether a line is suppressed or concerning, reduce a line to a normalized shape, give a
 * short hash and recognise CBS log paths. Each table row goes through the helper and is compared
 * with its expected result, and every suppressed and concerning row also runs in lower and upper
 * case.
 */
#include "collectors/filelog/line_rules.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace mervane_lib::collectors::filelog {
namespace {

// Changes only the ASCII letters a to z, so the bytes of the UTF-8 é in the café rows pass through
// unchanged.
std::string ascii_upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Suppressed and concerning are judged independently, so a row such as "error code 0x80070005" is
// both. A keyword counts only when no letter or digit touches it, which is why "Terror alert" and
// "errors happen" are neither.
TEST(LineRules, SuppressedAndConcerning) {
  struct Case {
    const char* line;
    bool suppressed;
    bool concerning;
  } cases[] = {
      {"Operation completed successfully with 0 errors", true, false},
      {"error code 0x80070005", true, true},
      {"ERROR: quota exceeded for user 1001", false, true},
      {"Terror alert", false, false},
      {"ERR: x", false, true},
      {"[error] y", false, true},
      {"HRESULT 0x80070005", false, true},
      {"0x8000 ok", false, false},
      {"0x8004 fail", false, true},
      {"the file is corrupted", false, false},
      {"corrupt index", false, true},
      {"index corruption", false, true},
      {"{\"level\":\"error\",\"msg\":\"x\"}", false, true},
      {"ts level=error msg=x", false, true},
      {"ts level:error", false, true},
      {"Kernel FATAL exception", false, true},
      {"critical section entered", false, true},
      {"errors happen", false, false},
      {"error_handler loaded", false, true},  // '_' is not a letter or digit: a separator
      {"caf\xC3\xA9" "error", false, true},     // a non-ASCII neighbour is a separator
      {"x level=info error", true, true},
      {"ignore this error", true, true},
      {"ignored error", false, true},
      {"warning: deprecated error api", true, true},
      {"plain line", false, false},
  };
  // The letter case of the line makes no difference.
  for (const auto& c : cases) {
    for (const std::string& l : {std::string(c.line), ascii_lower(c.line), ascii_upper(c.line)}) {
      EXPECT_EQ(is_suppressed_line(l), c.suppressed) << l;
      EXPECT_EQ(is_concerning_line(l), c.concerning) << "[" << l << "]";
    }
  }
  // The word must stand alone: "corrupted" and "uncorrupt" contain it but fail, which agrees with
  // the "the file is corrupted" row not being concerning.
  EXPECT_TRUE(has_word_corrupt("corrupt"));
  EXPECT_TRUE(has_word_corrupt("a CORRUPT b"));
  EXPECT_FALSE(has_word_corrupt("corrupted"));
  EXPECT_FALSE(has_word_corrupt("uncorrupt"));
}

// The shape lower-cases words and drops punctuation and non-ASCII bytes, collapsing whitespace.
// Digit runs, hex, URLs, month names and the bracketed token become placeholders, so the quota
// lines for users 1001 and 42 share one shape.
TEST(LineRules, LineShape) {
  struct Case {
    const char* line;
    const char* shape;
  } cases[] = {
      {"2024-03-01 10:15:30 [worker-3] ERROR Failed at 0x7ffe01: code 5", "NUM NUM ID error failed at HEX code NUM"},
      {"ERROR: quota exceeded for user 1001", "error quota exceeded for user NUM"},
      {"ERROR: quota exceeded for user 42", "error quota exceeded for user NUM"},
      {"[unclosed error", "unclosed error"},
      {"0x7 short hex", "NUMxNUM short hex"},  // "0x" needs two hex digits; otherwise digit runs
      {"fetch https://example.test/a?b=1 failed", "fetch URL failed"},
      {"March 3 error; maybe dec December", "MON NUM error MON MON MON"},
      {"xmar not a month", "xmar not a month"},
      {"  spaced\t\tout  ", "spaced out"},
      {"caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9", "caf rsum"},
      {"", ""},
      {"ma", "ma"},
  };
  for (const auto& c : cases) EXPECT_EQ(line_shape(c.line), c.shape) << c.line;
}

TEST(LineRules, HashAndCbsPaths) {
  EXPECT_EQ(short_sha256_hex("abc"), "ba7816bf8f01cfea");
  // The file name must be CBS.log in any letter case and must follow a folder under either
  // separator, so a bare "cbs.log" is rejected.
  EXPECT_TRUE(is_cbs_log_path("C:\\Windows\\Logs\\CBS\\CBS.log"));
  EXPECT_TRUE(is_cbs_log_path("/var/log/CbS.LoG"));
  EXPECT_FALSE(is_cbs_log_path("C:\\Windows\\Logs\\DISM\\dism.log"));
  EXPECT_FALSE(is_cbs_log_path("cbs.log"));
  EXPECT_FALSE(is_cbs_log_path("C:\\x\\notcbs.log"));
}

}  // namespace
}  // namespace mervane_lib::collectors::filelog
