/*
 * Prints a question and returns the trimmed answer, which is empty at the end of input.
 */
#include "cmd/console.h"

#include <cstdio>
#include <iostream>

#include "cmd/text.h"
#include "platform/console.h"

namespace vc {

std::string prompt(std::istream& in, std::string_view text) {
  std::cout << text << std::flush;
  std::string line;
  std::getline(in, line);
  return trim(line);
}

std::string readSecret(std::string_view text) {
  std::cout << text << std::flush;
  std::string line;
  {
    // Lives only in this block, so the line end is printed after it is gone.
    EchoOff echoOff;
    std::getline(std::cin, line);
  }
  std::cout << "\n" << std::flush;
  return trim(line);
}

}  // namespace vc
