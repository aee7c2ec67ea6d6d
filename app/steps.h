// The steps that every sync loop pass runs after the candle files.
#pragma once

#include "cmd/env.h"
#include "sync/pass.h"

namespace vc {

passSteps syncSteps(const Env& env);

}  // namespace vc
