// Who is signed in, on which plan, until when; and the `status` command.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "core/env.h"
#include "platform/error.h"
#include "service/imports.h"

namespace vc {

struct SessionInfo {
  std::string userName;
  std::string userEmail;
  std::string planLabel;
  std::int64_t planImports = 0;
  std::int64_t planImportMB = 0;
  std::string expiresAt;  // "YYYY-MM-DDT…"
};

// GET "/auth/session".
[[nodiscard]] Result<SessionInfo> session(const Env& env);

// The `status` command: always succeeds, saying "no (…)" when not signed in.
[[nodiscard]] Status status(const Env& env);

SessionInfo decodeSessionInfo(const nlohmann::json& value);

// The "Signed in:" text after the label, and the "Your files:" text.
std::string signedInText(const SessionInfo& session);
// The "Signed in:" text when the session couldn't be read: "no (…)", or "yes, as saved…" when
// the service couldn't be reached to check the sign-in saved here.
std::string notSignedInText(const Error& error);
std::string filesText(const ImportInfo& imports);

}  // namespace vc
