/*
 * On Windows, checks that write_stream_now delivers its text to standard output even when that is
 * a no-wait pipe whose buffer is already full. When the text can never be delivered, the process
 * must end with the status given to set_status_on_write_failure. FullNoWaitPipe builds such a pipe
 * by writing 512-byte blocks until a write takes nothing. Each test runs in a death-test child
 * that reports its result through its exit code.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#ifdef _WIN32

#include <windows.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/console_internal.h"

namespace mervane_lib::platform {
namespace {

// A pipe in no-wait mode whose buffer is already full: a write to it succeeds and takes nothing
// until its reader reads.
struct FullNoWaitPipe {
  HANDLE reader = INVALID_HANDLE_VALUE;
  HANDLE writer = INVALID_HANDLE_VALUE;
  std::string filled;

  FullNoWaitPipe() {
    const std::wstring name = L"\\\\.\\pipe\\mervane-console-test-" + std::to_wstring(::GetCurrentProcessId());
    reader = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_NOWAIT, 1,
                                4096, 4096, 0, nullptr);
    writer = ::CreateFileW(name.c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    if (reader == INVALID_HANDLE_VALUE || writer == INVALID_HANDLE_VALUE ||
        !::SetNamedPipeHandleState(writer, &mode, nullptr, nullptr))
      std::_Exit(90);
    const std::string block(512, 'f');
    // Writing stops at the first write that takes 0 bytes. filled keeps exactly what the pipe
    // accepted, so the reader's text can be compared byte for byte.
    for (int i = 0; i < 4096; ++i) {
      DWORD written = 0;
      if (!::WriteFile(writer, block.data(), static_cast<DWORD>(block.size()), &written, nullptr)) std::_Exit(91);
      filled.append(block, 0, written);
      if (written == 0) return;
    }
    std::_Exit(92);  // the pipe never filled up
  }

  std::string read_all() {
    std::string got;
    char buffer[4096];
    for (;;) {
      DWORD n = 0;
      if (!::ReadFile(reader, buffer, sizeof buffer, &n, nullptr) || n == 0) return got;
      got.append(buffer, n);
    }
  }
};

// Each case runs in a child process (a death test), which ends with the status it reports.
TEST(ConsoleWrites, AFullPipeThatIsReadLaterGetsTheWholeText) {
  EXPECT_EXIT(
      {
        FullNoWaitPipe pipe;
        ::SetStdHandle(STD_OUTPUT_HANDLE, pipe.writer);
        std::string got;
        std::thread late_reader([&] {
          ::Sleep(300);
          // Reads until it holds the filled bytes plus the 6 of "later\n", with at most 200 tries
          // 10 ms apart after a 300 ms delay.
          for (int i = 0; i < 200 && got.size() < pipe.filled.size() + 6; ++i) {
            got += pipe.read_all();
            ::Sleep(10);
          }
        });
        set_status_on_write_failure(5);
        write_stream_now(StdStream::Out, "later\n");
        late_reader.join();
        std::_Exit(got == pipe.filled + "later\n" ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");
}

// Exiting with 5 shows that write_stream_now ended the process itself; reaching _Exit(4) would
// mean it returned.
TEST(ConsoleWrites, APipeThatIsNeverReadEndsTheProgramWithTheFailureStatus) {
  EXPECT_EXIT(
      {
        FullNoWaitPipe pipe;
        ::SetStdHandle(STD_OUTPUT_HANDLE, pipe.writer);
        set_status_on_write_failure(5);
        write_stream_now(StdStream::Out, "never read\n");
        std::_Exit(4);
      },
      ::testing::ExitedWithCode(5), "");
}

}  // namespace
}  // namespace mervane_lib::platform

#endif
