/*
 * Adapts the service functions to the common command signature and passes on their results; an
 * upload also receives the command's words and four flag values.
 */
#include "service/commands.h"

#include "service/login.h"
#include "service/uploads.h"

namespace vc {

Status cmdLogin(Env& env, const CommandLine&) {
  // The token that login returns is dropped here; only success or the error goes on.
  auto signedIn = login(env);
  if (!signedIn) return fail(signedIn.error());
  return {};
}

Status cmdLogout(Env& env, const CommandLine&) { return logout(env); }

Status cmdStatus(Env& env, const CommandLine&) { return status(env); }

Status cmdFiles(Env& env, const CommandLine&) { return listFiles(env); }

Status cmdUpload(Env& env, const CommandLine& line) {
  const Flags& flags = line.flags;
  return uploadFiles(env, line.words,
                     {flags.get("name"), flags.get("zone"), flags.get("session"), flags.get("shift")});
}

}  // namespace vc
