// What a double-click does: sign in when needed, the data engine, the add-on, MetaTrader 5,
// the web app's window, then the sync loop until the user stops it.
#pragma once

#include "core/env.h"

namespace vc {

[[nodiscard]] Status cmdStart(Env& env);

}  // namespace vc
