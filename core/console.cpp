#include "core/console.h"

#include <cstdio>
#include <iostream>

#include "core/text.h"
#include "platform/console.h"

namespace vc {

namespace {

// The next line of `in`. Standard input at a console is read through the console, which
// gives what was typed as UTF-8 on every system; a pipe or a file stays bytes.
std::string readLine(std::istream& in) {
  if (&in == &std::cin)
    if (auto typed = readConsoleLine()) return *typed;
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

std::string prompt(const Console& console, std::istream& in, std::string_view text) {
  console.out() << text << std::flush;
  return trim(readLine(in));
}

std::string readSecret(const Console& console, std::string_view text) {
  console.out() << text << std::flush;
  std::string line;
  {
    EchoOff echoOff;
    line = readLine(std::cin);
  }
  console.out() << "\n" << std::flush;
  return trim(line);
}

}  // namespace vc
