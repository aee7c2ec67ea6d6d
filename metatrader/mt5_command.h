// The `mt5` and `mt4` commands and their sub-words.
#pragma once

#include "core/env.h"
#include "core/flags.h"

namespace vc {

[[nodiscard]] Status mt5Command(const Env& env, const CommandLine& line);
[[nodiscard]] Status mt4Command(const Env& env, const CommandLine& line);

}  // namespace vc
