/*
 * Reads the signed-in session from the service and turns it, with the plan's file limits, into the
 * lines of the status command. The session is fetched first, and the file list is asked for only
 * when that worked. Failures become part of the printed text instead of the command's result.
 */
#include "service/session.h"

#include <fmt/format.h>

#include <iostream>

#include "core/endpoints.h"
#include "core/text.h"
#include "service/json_read.h"
#include "service/request.h"

namespace vc {

SessionInfo decodeSessionInfo(const nlohmann::json& value) {
  SessionInfo info;
  const auto& user = member(value, "user");
  info.userName = textOf(user, "name");
  info.userEmail = textOf(user, "email");
  const auto& plan = member(value, "plan");
  info.planLabel = textOf(plan, "label");
  info.planImports = intOf(member(plan, "limits"), "imports");
  info.planImportMB = intOf(member(plan, "limits"), "importMB");
  info.expiresAt = textOf(value, "expires_at");
  return info;
}

Result<SessionInfo> session(const Env& env) {
  nlohmann::json answer;
  // Asking for the JSON makes a success answer that isn't JSON an error, so the decoder below gets
  // only parsed values.
  VC_TRY(request(env, "GET", "/auth/session", {}, &answer));
  return decodeSessionInfo(answer);
}

std::string signedInText(const SessionInfo& info) {
  // Keeps the date alone: "2031-05-04T10:00:00Z" gives "2031-05-04". Without a "T" the whole text
  // stays.
  std::string until = info.expiresAt.substr(0, info.expiresAt.find('T'));
  return firstNonEmpty({info.userName, info.userEmail}) + " (" +
         firstNonEmpty({info.planLabel, "Velmora Charts"}) + "), until " + until;
}

std::string notSignedInText(const Error& error) {
  // The sign-in saved on this PC is intact; only the check with the service couldn't be made.
  if (!error.unreachable.empty())
    return "yes, as saved on this PC (couldn't reach Velmora Charts to check: " + error.unreachable + ")";
  return "no (" + error.message + ")";
}

std::string filesText(const ImportInfo& imports) {
  if (!imports.limitFiles) return "no limit";
  return fmt::format("{} of {} files, up to {} MB each", imports.files.size(), *imports.limitFiles,
                     imports.limitMB);
}

Status status(const Env& env) {
  env.out() << "Velmora Charts for Windows " << kVersion << "\n";
  env.out() << "Server:      " << env.server << "\n";
  env.out() << "Your folder: " << env.dataDir.string() << "\n";
  if (!env.mt5Dir.empty()) env.out() << "MT5 folder:  " << env.mt5Dir.string() << "\n";
  auto signedIn = session(env);
  // Still a success: not being signed in is an answer to the question the command asks.
  if (!signedIn) {
    env.out() << "Signed in:   " << notSignedInText(signedIn.error()) << "\n" << std::flush;
    return {};
  }
  env.out() << "Signed in:   " << printable(signedInText(*signedIn)) << "\n";
  // A list too long to read gets a line of its own; after other errors the line is left out.
  if (auto imports = info(env))
    env.out() << "Your files:  " << filesText(*imports) << "\n";
  else if (isAnswerTooLarge(imports.error()))
    env.out() << "Your files:  the list is " << kListTooLong << "\n";
  env.out() << std::flush;
  return {};
}

}  // namespace vc
