#include <iostream>
#include <string>
#include <vector>

#include "app/run.h"
#include "core/text.h"
#include "metatrader/mt5_start_file.h"
#include "platform/console.h"
#include "platform/known_folders.h"

int main(int argc, char** argv) {
  vc::useUtf8Console();
  std::vector<std::string> arguments = vc::programArguments(argc, argv);
  auto result = vc::run(arguments);
  if (!result) {
    std::cout << std::flush;
    std::cerr << "\nProblem: " << vc::printable(result.error().message) << "\n" << std::flush;
  }
  // MetaTrader's start file holds the password: its short life is waited out by a remover
  // of the program's own, so that the program itself ends at once.
  vc::finishStartFiles(vc::StartFileEnd::HandOver);
  if (result) return 0;
  if (arguments.empty()) vc::pause();
  return 1;
}
