// The engine command (alias data): on, off, status and run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/env.h"
#include "core/flags.h"
#include "engine/launcher.h"
#include "platform/error.h"

namespace vc {

// True unless the user switched the engine off.
bool engineWanted(const Env& env);

// The data engine's step of the default start: when the engine is wanted, starts it and says
// how that went. The result, null when nothing was started, stops the engine when it goes.
std::unique_ptr<EngineProc> startEngineStep(const Env& env);

[[nodiscard]] Status engineCmd(Env& env, const std::vector<std::string>& words);

// The dispatch entry: engineCmd with the positional words.
[[nodiscard]] Status engineCommand(Env& env, const CommandLine& line);

}  // namespace vc
