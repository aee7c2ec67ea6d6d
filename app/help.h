#pragma once

#include <string>

namespace vc {

// The text of the help command, printed as one block.
std::string helpText();

}  // namespace vc
