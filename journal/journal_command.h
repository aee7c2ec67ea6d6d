// The `journal` command: sends every MetaTrader journal of the link folder once.
#pragma once

#include <iosfwd>

#include "cmd/env.h"

namespace vc {

// One line a journal file; fails only when the link folder holds no journal at all.
[[nodiscard]] Status journalNow(const Env& env, std::ostream& out);
[[nodiscard]] Status journalNow(const Env& env);

}  // namespace vc
