// Command dispatch: one command per run.
#pragma once

#include <string>
#include <vector>

#include "platform/error.h"

namespace vc {

// Runs the command of the arguments (without the program path).
[[nodiscard]] Status run(const std::vector<std::string>& arguments);

// The wait before a failed double-click start closes its window.
void pause();

}  // namespace vc
