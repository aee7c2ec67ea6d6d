// The add-on as this PC installs it: the carried sources with the link key in them, into
// every terminal.
#pragma once

#include "core/env.h"
#include "metatrader/terminals.h"

namespace vc {

// `mt5 setup` (and before each start of MetaTrader, WhenChanged): writes the add-on into every
// terminal where it is missing or differs, with the lines and instructions as `words` says.
[[nodiscard]] Status setupAddon(const Env& env, SetupWords words = SetupWords::Always);

// The silent install where a file is missing or differs; the count of files written, 0 when
// the key can't be had (the relay then says how to update the add-on).
int ensureAddon(const Env& env);

}  // namespace vc
