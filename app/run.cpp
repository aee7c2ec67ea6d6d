#include "app/run.h"

#include <cstdio>
#include <functional>
#include <iostream>
#include <map>

#include <fmt/format.h>

#include "app/help.h"
#include "app/start.h"
#include "app/steps.h"
#include "binance/binance_command.h"
#include "core/env.h"
#include "core/flags.h"
#include "core/program_name.h"
#include "core/text.h"
#include "core/window.h"
#include "download/get.h"
#include "engine/command.h"
#include "journal/journal_command.h"
#include "metatrader/mt5_command.h"
#include "metatrader/mt5_start_file.h"
#include "service/login.h"
#include "service/uploads.h"
#include "sync/syncer.h"

namespace vc {

namespace {

using Command = std::function<Status(Env&, const CommandLine&)>;

Status printHelp(Env& env, const CommandLine&) {
  env.out() << helpText() << std::flush;
  return {};
}

Status printVersion(Env& env, const CommandLine&) {
  env.out() << "Velmora Charts for Windows " << kVersion << "\n" << std::flush;
  return {};
}

Status openWebApp(Env& env, const CommandLine&) { return openApp(env, "/?app=1"); }

Status openDataFolder(Env& env, const CommandLine&) {
  std::string folder = env.dataDir.string();
  env.out() << "Opening " << folder << "…\n" << std::flush;
  if (auto opened = openPath(folder); !opened)
    return fail(fmt::format("couldn't open it ({}). Open {} in your file manager", opened.error().message, folder));
  return {};
}

Status signIn(Env& env, const CommandLine&) {
  auto signedIn = login(env);
  if (!signedIn) return fail(signedIn.error());
  return {};
}

Status signOut(Env& env, const CommandLine&) { return logout(env); }

Status showStatus(Env& env, const CommandLine&) { return status(env); }

Status showFiles(Env& env, const CommandLine&) { return listFiles(env); }

Status uploadCommand(Env& env, const CommandLine& line) {
  const Flags& flags = line.flags;
  return uploadFiles(env, line.words,
                     {flags.get("name"), flags.get("zone"), flags.get("session"), flags.get("shift")});
}

Status keepInSync(Env& env, const CommandLine&) { return syncForever(env, syncSteps(env)); }

// One row a command word; several words may name one command.
const std::map<std::string, Command>& commands() {
  static const std::map<std::string, Command> table = {
      {"start", [](Env& env, const CommandLine&) { return cmdStart(env); }},
      {"help", printHelp},
      {"-h", printHelp},
      {"/?", printHelp},
      {"--help", printHelp},
      {"version", printVersion},
      {"--version", printVersion},
      {"open", openWebApp},
      {"folder", openDataFolder},
      {"login", signIn},
      {"logout", signOut},
      {"status", showStatus},
      {"files", showFiles},
      {"list", showFiles},
      {"upload", uploadCommand},
      {"journal", [](Env& env, const CommandLine&) { return journalNow(env); }},
      {"mt5", mt5Command},
      {"mt4", mt4Command},
      {"sync", keepInSync},
      {"binance", binanceCommand},
      {"get", cmdGet},
      {"engine", engineCommand},
      {"data", engineCommand},
  };
  return table;
}

}  // namespace

Status run(const std::vector<std::string>& arguments) {
  std::string word = arguments.empty() ? "start" : toLower(arguments.front());
  std::vector<std::string> rest;
  if (!arguments.empty()) rest.assign(arguments.begin() + 1, arguments.end());
  // Started by the program itself on its way out; it needs no environment of a run.
  if (word == kStartFileRemoverWord) {
    runStartFileRemover(rest);
    return {};
  }
  CommandLine line = parseFlags(rest);

  auto env = newEnv(line.flags.get("server"));
  if (!env) return fail(env.error());
  removeStaleStartFiles(*env);

  auto found = commands().find(word);
  if (found == commands().end())
    return fail(fmt::format("I don't know {}. Run " VC_PROGRAM " help for the list", quote(word)));
  return found->second(*env, line);
}

void pause() {
  std::cerr << "\nPress Enter to close this window." << std::flush;
  std::getchar();
}

}  // namespace vc
