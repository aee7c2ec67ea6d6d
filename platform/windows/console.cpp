#include "platform/console.h"

#include <windows.h>

namespace vc {

EchoOff::EchoOff() {
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || !::GetConsoleMode(input, &mode)) return;  // not a console
  state_ = input;
  saved_ = mode;
  changed_ = ::SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
}

EchoOff::~EchoOff() {
  if (changed_) ::SetConsoleMode(static_cast<HANDLE>(state_), static_cast<DWORD>(saved_));
}

namespace {

bool isConsole(DWORD which) {
  DWORD mode = 0;
  HANDLE handle = ::GetStdHandle(which);
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode);
}

}  // namespace

bool stdoutIsTerminal() {
  return isConsole(STD_OUTPUT_HANDLE);
}
bool stdinIsTerminal() {
  return isConsole(STD_INPUT_HANDLE);
}

void useUtf8Console() {
  ::SetConsoleOutputCP(CP_UTF8);
}

}  // namespace vc
