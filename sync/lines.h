// Line splitting shared by the readers of the add-on's files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vc {

// The lines of the text split at line feeds, every carriage return removed.
std::vector<std::string> textLines(std::string_view text);

}  // namespace vc
