#include "platform/arguments.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/wide_text.h"

namespace mervane_lib::platform {

std::vector<std::string> process_arguments(int argc, char** argv) {
  // The narrow argv of the C runtime is in the ANSI code page and loses what it cannot show;
  // the wide command line is what the user typed.
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (!wide) {
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
  }
  args.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(win32::from_wide(wide[i]));
  ::LocalFree(wide);
  return args;
}

}  // namespace mervane_lib::platform
