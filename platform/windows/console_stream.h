// Text for a console window as whole characters. A console shown through the C runtime's
// byte streams garbles every letter outside ASCII whatever its code page ("JÃ¼rgen"), while
// the console's own UTF-16 writer shows them as they are.
#pragma once

#include <windows.h>

#include <mutex>
#include <streambuf>
#include <string>

namespace vc::win {

// A stream buffer that writes UTF-8 text to a console with WriteConsoleW. A character split
// between two writes waits for its last bytes; a byte that begins no character shows as
// U+FFFD. Safe for several threads at once (nothing is buffered outside its lock).
class ConsoleStream final : public std::streambuf {
 public:
  explicit ConsoleStream(HANDLE console) : console_(console) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;
  int sync() override;

 private:
  // Writes the complete characters of `pending_`, keeping an unfinished last one.
  void writeLocked(bool all);

  HANDLE console_;
  std::mutex lock_;
  std::string pending_;
};

// The length of `text` without an unfinished UTF-8 sequence at its end.
std::size_t wholeCharacters(std::string_view text);

}  // namespace vc::win
