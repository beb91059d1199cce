#include "platform/console.h"

#include <windows.h>

#include <cstdlib>
#include <string>

#include "base/utf8.h"
#include "platform/console_internal.h"
#include "platform/win32/wide_text.h"

namespace mervane_lib::platform {

namespace {

HANDLE handle_of(StdStream stream) {
  return ::GetStdHandle(stream == StdStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool is_console(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

const char* name_of(StdStream stream) { return stream == StdStream::Out ? "standard output" : "standard error"; }

// A note for a debugger attached to the program (wine shows it as a warning on its "seh"
// channel): the only place left to say why a stream stays silent.
void tell_debugger(const std::string& note) { ::OutputDebugStringW(win32::widen(note + "\n").c_str()); }

// The reader is gone (or the stream is unusable): nothing more can reach the user.
[[noreturn]] void end_quietly(StdStream stream, const std::string& why) {
  tell_debugger(std::string("mervane-cli: ") + name_of(stream) + ": " + why + "; ending with status " +
                std::to_string(status_on_write_failure()));
  std::_Exit(status_on_write_failure());
}

std::string failed(const char* call) {
  const DWORD error = ::GetLastError();
  return std::string(call) + " failed (system error " + std::to_string(error) + ")";
}

void write_console(StdStream stream, HANDLE h, std::string_view utf8) {
  const std::wstring wide = win32::widen(utf8);
  std::wstring_view rest = wide;
  while (!rest.empty()) {
    // Old consoles refuse very large writes; keep a surrogate pair within one write.
    DWORD chunk = static_cast<DWORD>(rest.size() < 8192 ? rest.size() : 8192);
    if (chunk < rest.size() && rest[chunk - 1] >= 0xD800 && rest[chunk - 1] <= 0xDBFF) --chunk;
    DWORD written = 0;
    if (!::WriteConsoleW(h, rest.data(), chunk, &written, nullptr)) end_quietly(stream, failed("WriteConsoleW"));
    if (written == 0) end_quietly(stream, "WriteConsoleW wrote nothing");
    rest.remove_prefix(written);
  }
}

void write_file(StdStream stream, HANDLE h, std::string_view bytes) {
  // A write can succeed and take nothing: a pipe in no-wait mode whose buffer is full. It is
  // tried again after a pause, as a blocking pipe would wait for its reader; when nothing has
  // gone for about ten seconds the stream is taken as unusable.
  int idle_tries = 0;
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(bytes.size() < (1u << 20) ? bytes.size() : (1u << 20));
    DWORD written = 0;
    if (!::WriteFile(h, bytes.data(), chunk, &written, nullptr)) end_quietly(stream, failed("WriteFile"));
    if (written > 0) {
      idle_tries = 0;
      bytes.remove_prefix(written);
      continue;
    }
    if (++idle_tries > 110) end_quietly(stream, "WriteFile took nothing for ten seconds");
    ::Sleep(idle_tries < 10 ? 1 : 100);
  }
}

// Everything typed up to end of input (Ctrl+Z at the start of a line), with the console's
// CR LF line ends turned into line feeds.
std::wstring read_console(HANDLE h, bool& failed) {
  std::wstring text;
  wchar_t buf[1024];
  for (;;) {
    DWORD n = 0;
    if (!::ReadConsoleW(h, buf, static_cast<DWORD>(sizeof buf / sizeof buf[0]), &n, nullptr)) {
      failed = true;
      return text;
    }
    if (n == 0) break;
    std::wstring_view part(buf, n);
    const size_t eof = part.find(L'\x1A');
    text.append(part.substr(0, eof));
    if (eof != std::wstring_view::npos) break;
  }
  std::wstring lf;
  lf.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;
    lf += text[i];
  }
  return lf;
}

}  // namespace

void init_console() {
  // Output bypasses the C runtime (see write_stream), so there is no text-mode translation or
  // code page to set up; a closed pipe surfaces as a failed write, not as a signal.
}

void write_stream_now(StdStream stream, std::string_view utf8) {
  const HANDLE h = handle_of(stream);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) {
    // No such stream in this process (a start without a console or redirections): an error
    // line would be lost without a trace.
    if (stream == StdStream::Err) tell_debugger("mervane-cli: no standard error handle, dropped: " + std::string(utf8));
    return;
  }
  // A console shows UTF-16 intact whatever its code page; a redirection gets the bytes as they are.
  if (stream_is_terminal(stream)) write_console(stream, h, utf8);
  else write_file(stream, h, utf8);
}

bool stream_is_terminal(StdStream stream) {
  static const bool out = is_console(handle_of(StdStream::Out));
  static const bool err = is_console(handle_of(StdStream::Err));
  return stream == StdStream::Out ? out : err;
}

Result<std::string> read_stdin_to_string() {
  const HANDLE h = ::GetStdHandle(STD_INPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return std::string();
  std::string data;
  if (is_console(h)) {
    bool failed = false;
    const std::wstring wide = read_console(h, failed);
    if (failed) return Error(std::string("failed to read standard input"));
    data = win32::from_wide(wide);
  } else {
    char buf[4096];
    for (;;) {
      DWORD n = 0;
      if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) {
        // A pipe whose writer has closed reports its end this way.
        if (::GetLastError() == ERROR_BROKEN_PIPE) break;
        return Error(std::string("failed to read standard input"));
      }
      if (n == 0) break;
      data.append(buf, n);
    }
  }
  if (!is_valid_utf8(data)) return Error("stream did not contain valid UTF-8");
  return data;
}

}  // namespace mervane_lib::platform
