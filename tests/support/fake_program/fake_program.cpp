// A stand-in for one of the system's own programs in the Windows build's tests (built as
// wevtutil.exe, tasklist.exe and mervane.exe, and copied where the program under test looks for
// it). Each test drives it through a folder of its own, named by MERVANE_FAKE_PROGRAMS, so that
// tests running at the same time never share a fake's configuration. Being called NAME.exe:
//   - it records its arguments, one a line, in NAME.args, and the MERVANE_ variables of its
//     environment, NAME=value a line, in NAME.env (each file replaced whole, the arguments last);
//   - it answers from the files whose stem is NAME.KEY, KEY being its second argument (NAME when
//     it has none): STEM.out goes to its standard output, STEM.err to its standard error, and
//     STEM.status holds its exit status (0 when missing).
// Without a folder (a test that does not look at it) it prints nothing and exits with status 0,
// as wine's own programs do.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

bool read_file(const std::wstring& path, std::string& bytes) {
  FILE* f = ::_wfopen(path.c_str(), L"rb");
  if (!f) return false;
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return true;
}

// Replaced whole: a test that waits for the file never reads half of it.
void write_file(const std::wstring& path, const std::string& bytes) {
  const std::wstring partial = path + L".partial";
  FILE* f = ::_wfopen(partial.c_str(), L"wb");
  if (!f) std::exit(70);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !written) std::exit(70);
  if (!::MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) std::exit(70);
}

void put(DWORD which, const std::string& bytes) {
  const HANDLE h = ::GetStdHandle(which);
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
    if (!::WriteFile(h, bytes.data() + done, chunk, &written, nullptr) || written == 0) std::exit(71);
    done += written;
  }
}

// The program's own name in lower case, without folder and ".exe".
std::wstring own_name() {
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path, n);
  name = name.substr(name.find_last_of(L"\\/") + 1);
  if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".exe") == 0) name.resize(name.size() - 4);
  for (wchar_t& c : name) c = static_cast<wchar_t>(::towlower(c));
  return name;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring name = own_name();
  wchar_t folder_value[MAX_PATH];
  const DWORD folder_length = ::GetEnvironmentVariableW(L"MERVANE_FAKE_PROGRAMS", folder_value, MAX_PATH);
  if (folder_length == 0) return 0;
  if (folder_length >= MAX_PATH) return 70;
  const std::wstring folder = std::wstring(folder_value, folder_length) + L"\\";

  std::vector<std::string> variables;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e; e += wcslen(e) + 1)
      if (_wcsnicmp(e, L"MERVANE_", 8) == 0) variables.push_back(narrow(e) + "\n");
    ::FreeEnvironmentStringsW(block);
  }
  std::sort(variables.begin(), variables.end());
  std::string env_text;
  for (const auto& v : variables) env_text += v;
  write_file(folder + name + L".env", env_text);
  std::string args_text;
  for (int i = 1; i < argc; ++i) args_text += narrow(argv[i]) + "\n";
  write_file(folder + name + L".args", args_text);

  const std::wstring stem = folder + name + (argc > 2 ? L"." + std::wstring(argv[2]) : L"");
  std::string text;
  if (read_file(stem + L".out", text)) put(STD_OUTPUT_HANDLE, text);
  text.clear();
  if (read_file(stem + L".err", text)) put(STD_ERROR_HANDLE, text);
  text.clear();
  return read_file(stem + L".status", text) ? std::atoi(text.c_str()) : 0;
}
