#include "platform/tray_process.h"

#include <cstring>
#include <spawn.h>

#include "base/utf8.h"
#include "base/text.h"
#include "platform/process.h"

extern char** environ;

namespace mervane_lib::platform {

const char* tray_executable_name() { return "mervane"; }

bool is_tray_process(std::uint32_t pid) {
  auto listed = run_captured("ps", {"-p", std::to_string(pid), "-o", "pid=", "-o", "comm="});
  if (!listed.ok()) return false;
  const std::string text = utf8_lossy(listed->stdout_bytes);
  // One line "  <pid> <name>": the pid must be the one asked about and the name the tray's.
  std::string_view line = trim_whitespace(text);
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return false;
  return line.substr(0, space) == std::to_string(pid) && trim_whitespace(line.substr(space)) == tray_executable_name();
}

Status launch_detached(const std::string& program_path, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program_path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program_path.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return Error(std::strerror(rc));
  return ok_status();
}

}  // namespace mervane_lib::platform
