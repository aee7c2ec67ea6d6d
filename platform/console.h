// The console: echo control for secrets and whether a stream is a terminal.
#pragma once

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
  unsigned long saved_ = 0;
  void* state_ = nullptr;
};

bool stdoutIsTerminal();
bool stdinIsTerminal();

// Lets the console show UTF-8 text (the marks ✓ ✗ ● →).
void useUtf8Console();

}  // namespace vc
