/*
 * Runs a program with its standard input on NUL and its output and error captured through two
 * pipes, then waits for it and returns both streams and its exit code. The child inherits only the
 * write ends; the read ends are marked non-inheritable and stay here. The error pipe is drained on
 * a second thread while this one drains output, so a child that fills one pipe is never left
 * blocked while the other is read.
 */
#include "platform/process.h"

#include <windows.h>

#include <thread>

#include "platform/win32/system_error.h"
#include "platform/win32/wide_text.h"

namespace mervane_lib::platform {

namespace {

// Owns one handle; nullptr and INVALID_HANDLE_VALUE both count as none.
struct Handle {
  HANDLE h = nullptr;
  ~Handle() { reset(); }
  void reset() {
    if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    h = nullptr;
  }
};

// Reads until ReadFile fails, as it does once every write end is closed, or returns no bytes.
void drain(HANDLE pipe, std::string* sink) {
  char buffer[65536];
  DWORD n = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) sink->append(buffer, n);
}

}  // namespace

Result<ProcessOutput> run_captured(const std::string& program, const std::vector<std::string>& args) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle out_read, out_write, err_read, err_write, null_in;
  if (!::CreatePipe(&out_read.h, &out_write.h, &inherit, 0) || !::CreatePipe(&err_read.h, &err_write.h, &inherit, 0))
    return win32::last_system_error();
  ::SetHandleInformation(out_read.h, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read.h, HANDLE_FLAG_INHERIT, 0);
  null_in.h = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = null_in.h;
  si.hStdOutput = out_write.h;
  si.hStdError = err_write.h;

  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::wstring command_line = win32::widen(quote_windows_command_line(all));
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                        &pi))
    return win32::last_system_error();
  Handle process, thread;
  process.h = pi.hProcess;
  thread.h = pi.hThread;
  // Closing this process's copies of the write ends lets the reads end once the child's copies
  // close too.
  out_write.reset();
  err_write.reset();
  null_in.reset();

  ProcessOutput result;
  std::thread err_reader(drain, err_read.h, &result.stderr_bytes);
  drain(out_read.h, &result.stdout_bytes);
  err_reader.join();

  ::WaitForSingleObject(process.h, INFINITE);
  DWORD code = 1;
  ::GetExitCodeProcess(process.h, &code);
  result.exit_code = static_cast<int>(code);
  return result;
}

}  // namespace mervane_lib::platform
