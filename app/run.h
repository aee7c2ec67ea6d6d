// Command dispatch: one command per run.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "platform/error.h"

namespace vc {

// Every command, each with its words and its lines in the help.
std::span<const CommandRow> commandTable();

// The program's help, printed from its command table.
std::string helpText();

// Runs the command of the arguments (without the program path).
[[nodiscard]] Status run(const std::vector<std::string>& arguments);

// The wait before a failed double-click start closes its window.
void pause();

}  // namespace vc
