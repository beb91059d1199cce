#include "platform/tray_process.h"

#include <cstring>
#include <spawn.h>

#include "platform/file_ops.h"
#include "platform/posix/proc_roots.h"
#include "platform/posix/proc_text.h"

extern char** environ;

namespace mervane_lib::platform {

const char* tray_executable_name() { return "mervane"; }

bool is_tray_process_at(const ProcRoots& roots, std::uint32_t pid) {
  auto text = read_whole_file(roots.proc + "/" + std::to_string(pid) + "/status");
  if (!text.ok()) return false;
  auto status = proc::parse_pid_status(*text);
  // A thread's id opens a folder of its own too, but only a whole process is the tray application.
  if (!status || status->tgid != pid) return false;
  // A process that has exited keeps its entry until its parent collects it (a zombie), or while
  // the kernel tears it down; neither runs any more.
  if (status->state == 'Z' || status->state == 'X') return false;
  // Blanks around the name never counted; any other character, a tab too, does.
  std::string_view name = status->name;
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name == tray_executable_name();
}

bool is_tray_process(std::uint32_t pid) { return is_tray_process_at(ProcRoots{}, pid); }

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
