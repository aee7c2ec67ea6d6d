// Answers typed at a Windows console and answers piped in: a console gives UTF-16, turned
// into UTF-8; a pipe's bytes stay as they are.
#include "core/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <vector>

namespace vc {
namespace {

const std::string kTyped = "Jos\xC3\xA9 \xC3\x9F";  // "José ß"

// Standard input (the system's handle and the C runtime's) taken from `handle` while it
// lives; the streams of the test program come back afterwards.
class StandardInput {
 public:
  explicit StandardInput(HANDLE handle)
      : savedHandle_(::GetStdHandle(STD_INPUT_HANDLE)), savedFd_(::_dup(0)) {
    int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY);
    ::_dup2(fd, 0);
    ::_close(fd);
    ::SetStdHandle(STD_INPUT_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(0)));
    std::clearerr(stdin);
    std::cin.clear();
  }
  ~StandardInput() {
    ::_dup2(savedFd_, 0);
    ::_close(savedFd_);
    ::SetStdHandle(STD_INPUT_HANDLE, savedHandle_);
    std::clearerr(stdin);
    std::cin.clear();
  }
  StandardInput(const StandardInput&) = delete;
  StandardInput& operator=(const StandardInput&) = delete;

 private:
  HANDLE savedHandle_;
  int savedFd_;
};

TEST(WindowsConsole, PipedAnswersStayBytes) {
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  std::string piped = kTyped + "\n  51234567 \n";
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(writeEnd, piped.data(), static_cast<DWORD>(piped.size()), &written, nullptr));
  ::CloseHandle(writeEnd);
  StandardInput input(readEnd);
  EXPECT_EQ(readSecret(*Console::standard(), "Password: "), kTyped);
  EXPECT_EQ(prompt(*Console::standard(), std::cin, "Account number (login): "), "51234567");
}

// Keys pressed at a console of this program's own: what a user types, without a keyboard.
std::vector<INPUT_RECORD> keys(std::wstring_view text) {
  std::vector<INPUT_RECORD> records;
  for (wchar_t c : text) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = c == L'\r' ? VK_RETURN : 0;
    record.Event.KeyEvent.uChar.UnicodeChar = c;
    record.Event.KeyEvent.bKeyDown = TRUE;
    records.push_back(record);
    record.Event.KeyEvent.bKeyDown = FALSE;
    records.push_back(record);
  }
  return records;
}

TEST(WindowsConsole, TypedAnswersArriveAsUtf8) {
  // A console of its own when the test has none (a console it was started in serves too).
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE), err = ::GetStdHandle(STD_ERROR_HANDLE);
  bool made = ::AllocConsole();
  ::SetStdHandle(STD_OUTPUT_HANDLE, out);
  ::SetStdHandle(STD_ERROR_HANDLE, err);
  HANDLE console = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || !::GetConsoleMode(console, &mode)) {
    if (console != INVALID_HANDLE_VALUE) ::CloseHandle(console);
    if (made) ::FreeConsole();
    GTEST_SKIP() << "this system gives the test no console to type into (Wine without a terminal)";
  }
  ::SetConsoleCP(850);  // an OEM code page, which "ß" and "é" would have come through
  auto typed = keys(L"Jos\u00E9 \u00DF\r  Stra\u00DFe-Live \r");
  DWORD written = 0;
  ASSERT_TRUE(::WriteConsoleInputW(console, typed.data(), static_cast<DWORD>(typed.size()), &written));
  std::string password, server;
  {
    StandardInput input(console);  // which owns the handle from here on
    password = readSecret(*Console::standard(), "Password: ");
    server = prompt(*Console::standard(), std::cin, "Server: ");
  }
  if (made) ::FreeConsole();
  EXPECT_EQ(password, kTyped);
  EXPECT_EQ(server,
            "Stra\xC3\x9F"
            "e-Live");
}

}  // namespace
}  // namespace vc
