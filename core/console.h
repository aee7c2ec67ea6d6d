// Questions at the console.
#pragma once

#include <istream>
#include <string>
#include <string_view>

namespace vc {

// Prints the prompt without a line end and returns the next line of `in`, trimmed.
std::string prompt(std::istream& in, std::string_view text);

// As prompt, reading standard input with the console's echo turned off, then a line end.
std::string readSecret(std::string_view text);

}  // namespace vc
