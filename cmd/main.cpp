/*
 * Runs the command and turns its result into the exit code, 0 or 1.
 */
#include <iostream>
#include <string>
#include <vector>

#include "cmd/run.h"
#include "platform/console.h"
#include "platform/folders.h"

int main(int argc, char** argv) {
  vc::useUtf8Console();
  std::vector<std::string> arguments = vc::programArguments(argc, argv);
  auto result = vc::run(arguments);
  if (result) return 0;
  // Flushed first, so earlier output comes before the problem.
  std::cout << std::flush;
  std::cerr << "\nProblem: " << result.error().message << "\n" << std::flush;
  if (arguments.empty()) vc::pause();
  return 1;
}
