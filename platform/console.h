// The console: echo control for secrets, lines typed at it, and whether a stream is a
// terminal.
#pragma once

#include <optional>
#include <string>

namespace vc {

// Turns off the console's echo of typed input while it lives; does nothing when standard
// input is not a console.
class EchoOff {
 public:
  EchoOff();
  ~EchoOff();
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  bool changed_ = false;
  void* state_ = nullptr;  // the system's own record of the mode to put back
};

// One line typed at the console, as UTF-8 without its line end (empty at the end of input).
// None when standard input is no console: a pipe or a file is read as it is, byte for
// byte, by the caller. On Windows the console gives UTF-16, so a password with "é" or "ß"
// arrives as typed whatever the console's code page; elsewhere the terminal's bytes are
// read by the caller as well.
std::optional<std::string> readConsoleLine();

bool stdoutIsTerminal();
bool stdinIsTerminal();

// Lets the console show the program's UTF-8 text (names like "Jürgen", the marks ✓ ✗ ● →):
// on Windows, standard output and error write whole characters to a console window (pipes
// and files keep the bytes), and the console's code page is put back at the end.
void useUtf8Console();

}  // namespace vc
