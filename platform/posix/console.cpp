/*
 * Silences a terminal's echo for as long as an EchoOff lives and tells whether the standard
 * streams are terminals.
 */
#include "platform/console.h"

#include <termios.h>
#include <unistd.h>

namespace vc {

EchoOff::EchoOff() {
  termios mode;
  if (::tcgetattr(STDIN_FILENO, &mode) != 0) return;  // not a terminal: nothing to change
  auto* saved = new termios(mode);
  state_ = saved;
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // TCSAFLUSH also drops input typed but not yet read. The destructor restores the saved mode only
  // if this succeeded.
  changed_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &mode) == 0;
}

EchoOff::~EchoOff() {
  auto* saved = static_cast<termios*>(state_);
  if (saved && changed_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, saved);
  delete saved;
}

std::optional<std::string> readConsoleLine() {
  return std::nullopt;
}

bool stdoutIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}
bool stdinIsTerminal() {
  return ::isatty(STDIN_FILENO) == 1;
}

void useUtf8Console() {}

}  // namespace vc
