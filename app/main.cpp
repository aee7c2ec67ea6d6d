#include <iostream>
#include <string>
#include <vector>

#include "app/run.h"
#include "cmd/text.h"
#include "metatrader/mt5_start_file.h"
#include "platform/console.h"
#include "platform/folders.h"

int main(int argc, char** argv) {
  vc::useUtf8Console();
  std::vector<std::string> arguments = vc::programArguments(argc, argv);
  auto result = vc::run(arguments);
  if (!result) {
    std::cout << std::flush;
    std::cerr << "\nProblem: " << vc::printable(result.error().message) << "\n" << std::flush;
  }
  // MetaTrader's start file holds the password: wait out its short life rather than
  // leave it behind.
  vc::finishStartFiles();
  if (result) return 0;
  if (arguments.empty()) vc::pause();
  return 1;
}
