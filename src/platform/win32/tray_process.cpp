/*
 * Names the tray executable, checks whether a process id belongs to it by asking tasklist, and
 * starts programs without waiting for them.
 */
#include "platform/tray_process.h"

#include <windows.h>

#include "base/utf8.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "platform/system_programs.h"
#include "platform/win32/system_error.h"
#include "platform/win32/wide_text.h"

namespace mervane_lib::platform {

const char* tray_executable_name() { return "mervane.exe"; }

bool is_tray_process(std::uint32_t pid) {
  const std::string id = std::to_string(pid);
  // By its full path: a tasklist.exe in the current folder must not run instead.
  auto listed = run_captured(system_program("tasklist"),
                             {"/FI", "PID eq " + id, "/FI", std::string("IMAGENAME eq ") + tray_executable_name(), "/NH"});
  if (!listed.ok()) return false;
  // tasklist filters on both the id and the image name, so its output contains the id only when
  // that process runs the tray executable; a failed run counts as no.
  return utf8_lossy(listed->stdout_bytes).find(id) != std::string::npos;
}

Status launch_detached(const std::string& program_path, const std::vector<std::string>& args) {
  std::vector<std::string> all{program_path};
  all.insert(all.end(), args.begin(), args.end());
  // The program itself is the first quoted argument. The buffer is non-const because
  // CreateProcessW may write into the command line.
  std::wstring command_line = win32::widen(quote_windows_command_line(all));
  const std::wstring application = win32::widen(program_path);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // Inheritable handles are passed on (TRUE). Both returned handles are closed at once, so the
  // child is not tracked.
  if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                        &pi)) {
    return win32::system_error(::GetLastError(), program_path);
  }
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return ok_status();
}

}  // namespace mervane_lib::platform
