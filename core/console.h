// Questions at the console.
#pragma once

#include <istream>
#include <string>
#include <string_view>

#include "core/console_output.h"

namespace vc {

// Prints the prompt on the run's console without a line end and returns the next line of
// `in`, trimmed.
std::string prompt(const Console& console, std::istream& in, std::string_view text);

// As prompt, reading standard input with the console's echo turned off, then a line end.
std::string readSecret(const Console& console, std::string_view text);

}  // namespace vc
