// The `journal` command: sends every MetaTrader journal of the link folder once.
#pragma once

#include <iosfwd>

#include "core/env.h"

namespace vc {

// One line a journal file. Fails when the link folder holds no journal, or when a file
// couldn't be sent (after the others were).
[[nodiscard]] Status journalNow(const Env& env, std::ostream& out);
[[nodiscard]] Status journalNow(const Env& env);

}  // namespace vc
