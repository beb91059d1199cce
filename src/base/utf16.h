#pragma once

#include <string>
#include <string_view>

namespace mervane_lib {

// UTF-16 for the wide-character interfaces of Windows. Invalid UTF-8 becomes U+FFFD, one per
// maximal invalid sequence, as in utf8_lossy.
std::u16string utf8_to_utf16(std::string_view utf8);

// UTF-8 from UTF-16. An unpaired surrogate is kept as its own three-byte sequence, which is not
// valid UTF-8: a validity check then rejects the text instead of it being silently altered.
std::string utf16_to_utf8(std::u16string_view utf16);

}  // namespace mervane_lib
