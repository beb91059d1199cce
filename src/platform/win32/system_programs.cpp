/*
 * Builds the full path of a Windows system program from SystemRoot, else WINDIR, else C:\Windows;
 * for example, "tasklist" gives C:\Windows\System32\tasklist.exe.
 */
#include "platform/system_programs.h"

#include "platform/environment.h"

namespace mervane_lib::platform {

std::string system_program(const std::string& name) {
  std::string root = get_env("SystemRoot").value_or("");
  if (root.empty()) root = get_env("WINDIR").value_or("C:\\Windows");
  return root + "\\System32\\" + name + ".exe";
}

}  // namespace mervane_lib::platform
