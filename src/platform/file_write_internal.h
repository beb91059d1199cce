#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace mervane_lib::platform {

// WholeFileWrite::Replace and ReplaceEntry, which each system does its own way.
Status replace_whole_file(const std::string& path, std::string_view bytes);
Status replace_directory_entry(const std::string& path, std::string_view bytes);

}  // namespace mervane_lib::platform
