// The steps that every sync loop pass runs after the candle files.
#pragma once

#include "core/env.h"
#include "sync/pass.h"

namespace vc {

PassSteps syncSteps(const Env& env);

}  // namespace vc
