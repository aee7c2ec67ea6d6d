#include "platform/console.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <iterator>

#include "platform/windows/console_stream.h"
#include "platform/windows/wide.h"

namespace vc {

namespace {

// What EchoOff puts back: the console's input and its mode before.
struct SavedConsoleMode {
  HANDLE input;
  DWORD mode;
};

}  // namespace

EchoOff::EchoOff() {
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || !::GetConsoleMode(input, &mode)) return;  // not a console
  state_ = new SavedConsoleMode{input, mode};
  changed_ = ::SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
}

EchoOff::~EchoOff() {
  auto* saved = static_cast<SavedConsoleMode*>(state_);
  if (saved && changed_) ::SetConsoleMode(saved->input, saved->mode);
  delete saved;
}

namespace {

bool isConsole(DWORD which) {
  DWORD mode = 0;
  HANDLE handle = ::GetStdHandle(which);
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode);
}

}  // namespace

std::optional<std::string> readConsoleLine() {
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || input == nullptr || !::GetConsoleMode(input, &mode))
    return std::nullopt;
  // No one types more; a longer line is cut there rather than held whole.
  constexpr std::size_t kLongestLine = 64 * 1024;
  std::wstring line;
  wchar_t buffer[1024];
  while (line.find(L'\n') == std::wstring::npos && line.size() < kLongestLine) {
    DWORD got = 0;
    if (!::ReadConsoleW(input, buffer, static_cast<DWORD>(std::size(buffer)), &got, nullptr) || got == 0)
      break;
    line.append(buffer, got);
  }
  line.resize(std::min(line.find_first_of(L"\r\n\x1A"), line.size()));  // Ctrl+Z ends the input
  return win::utf8(line);
}

bool stdoutIsTerminal() {
  return isConsole(STD_OUTPUT_HANDLE);
}
bool stdinIsTerminal() {
  return isConsole(STD_INPUT_HANDLE);
}

namespace {

UINT savedOutputPage = 0;

void restoreCodePage() {
  if (savedOutputPage != 0) ::SetConsoleOutputCP(savedOutputPage);
}

// The stream's text goes to the console as UTF-16 while `which` is a console; a pipe or a
// file keeps the UTF-8 bytes. The stream buffer lives as long as the process.
void writeWholeCharacters(std::ostream& stream, DWORD which) {
  if (isConsole(which)) stream.rdbuf(new win::ConsoleStream(::GetStdHandle(which)));
}

}  // namespace

// The console's code page is the user's again when the program ends: the window may be a
// command prompt that goes on. UTF-8 meanwhile for the programs started in this console.
void useUtf8Console() {
  static bool done = [] {
    UINT page = ::GetConsoleOutputCP();
    if (page != 0 && page != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) {
      savedOutputPage = page;
      std::atexit(restoreCodePage);
    }
    writeWholeCharacters(std::cout, STD_OUTPUT_HANDLE);
    writeWholeCharacters(std::cerr, STD_ERROR_HANDLE);
    return true;
  }();
  (void)done;
}

}  // namespace vc
