#pragma once

#include <span>
#include <string>

#include "app/command_table.h"

namespace vc {

// The text of the help command, printed as one block: the shown rows' lines in the table's
// order, their descriptions in one column, then the rows without lines by their first word.
std::string helpText(std::span<const CommandRow> table);

}  // namespace vc
