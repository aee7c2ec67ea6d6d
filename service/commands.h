// The service client's command words, in the dispatch table's form.
#pragma once

#include "cmd/env.h"
#include "cmd/flags.h"
#include "platform/error.h"

namespace vc {

[[nodiscard]] Status cmdLogin(Env& env, const CommandLine& line);
[[nodiscard]] Status cmdLogout(Env& env, const CommandLine& line);
[[nodiscard]] Status cmdStatus(Env& env, const CommandLine& line);
// `files` and `list`.
[[nodiscard]] Status cmdFiles(Env& env, const CommandLine& line);
// `upload FILE…` with the flags name, zone, session and shift.
[[nodiscard]] Status cmdUpload(Env& env, const CommandLine& line);

}  // namespace vc
