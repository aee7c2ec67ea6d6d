/*
 * Sends the sub-words of `mt5` and `mt4` to the add-on install or the MetaTrader sign-in; any
 * other word fails with one shared hint.
 */
#include "metatrader/mt5_command.h"

#include <iostream>

#include "core/program_name.h"
#include "metatrader/addon_install.h"
#include "metatrader/mt5_start.h"
#include "metatrader/signin_form.h"

namespace vc {

namespace {

constexpr const char* kTry = "try: " VC_PROGRAM " mt5 login, or " VC_PROGRAM " mt5 setup";

}  // namespace

Status mt5Command(const Env& env, const CommandLine& line) {
  const auto& words = line.words;
  // Without a sub-word this is empty, matches nothing below and so ends in the hint.
  std::string sub = words.empty() ? "" : words[0];
  if (sub == "setup") return setupAddon(env);
  if (sub == "logout") return mt5Login(env, {"logout"});
  if (sub != "login") return fail(kTry);
  std::vector<std::string> after(words.begin() + 1, words.end());
  // `mt5 login logout` signs out too, with or without --console.
  if (!after.empty() && after[0] == "logout") return mt5Login(env, after);
  if (line.flags.has("console")) return mt5Login(env, after);
  return mt5LoginWait(env);
}

Status mt4Command(const Env& env, const CommandLine& line) {
  if (!line.words.empty() && line.words[0] == "setup") return setupAddon(env);
  return fail(kTry);
}

}  // namespace vc
