#pragma once

#include <string>
#include <string_view>

namespace mervane_lib::platform {

// A Windows system message as FormatMessage gives it when told to leave inserts alone, made fit
// to show: "%1" becomes `insert`, the other numbered inserts (and "%1" when `insert` is empty)
// are dropped with the blank before them, "%%", "%.", "%!" become the character, "%n" a blank,
// "%0" ends the text. Blanks at either end and the line break after the message are removed.
std::string fill_message_inserts(std::string_view message, std::string_view insert);

}  // namespace mervane_lib::platform
