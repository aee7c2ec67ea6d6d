/*
 * Turns the program's arguments into one command's run. The first argument, lowered, is the
 * command word, and the rest are parsed into words and flags; run then builds the environment,
 * finds the word's row in the command table and calls its function. The small functions at the top
 * give work done in other modules the signature that the table needs. The help is printed from the
 * same table. Failures travel back as a Status, and nothing here prints them.
 */
#include "app/run.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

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

Status printHelp(Env& env, const CommandLine&) {
  env.out() << helpText() << std::flush;
  return {};
}

Status printVersion(Env& env, const CommandLine&) {
  env.out() << "Velmora Charts for Windows " << kVersion << "\n" << std::flush;
  return {};
}

Status openWebApp(Env& env, const CommandLine&) {
  return openApp(env, "/?app=1");
}

Status openDataFolder(Env& env, const CommandLine&) {
  std::string folder = env.dataDir.string();
  // Flushed before the opening is tried, so this line is out even when the attempt fails and the
  // error goes to the other stream.
  env.out() << "Opening " << folder << "…\n" << std::flush;
  if (auto opened = openPath(folder); !opened)
    return fail(
        fmt::format("couldn't open it ({}). Open {} in your file manager", opened.error().message, folder));
  return {};
}

Status signIn(Env& env, const CommandLine&) {
  // Only a failure of the login is passed on; what it yields on success is dropped, as a Status
  // carries no value.
  VC_TRY(login(env));
  return {};
}

Status signOut(Env& env, const CommandLine&) {
  return logout(env);
}

Status showStatus(Env& env, const CommandLine&) {
  return status(env);
}

Status showFiles(Env& env, const CommandLine&) {
  return listFiles(env);
}

// The words left after the flags are the files. The braces fill the upload's options by position,
// so their order of name, zone, session and shift must be kept.
Status uploadCommand(Env& env, const CommandLine& line) {
  const Flags& flags = line.flags;
  return uploadFiles(env, line.words,
                     {flags.get("name"), flags.get("zone"), flags.get("session"), flags.get("shift")});
}

Status sendJournal(Env& env, const CommandLine&) {
  return journalNow(env);
}

Status keepInSync(Env& env, const CommandLine&) {
  // The steps are built once for the whole loop, so the journal and Binance steps share one record
  // of what was sent.
  return syncForever(env, syncSteps(env));
}

// Matches exactly, so the caller must lower the word first. Null means no row has it; otherwise
// the pointer leads into the static table and stays valid.
const CommandRow* findCommand(std::string_view word) {
  for (const auto& row : commandTable())
    if (std::ranges::find(row.words, word) != row.words.end()) return &row;
  return nullptr;
}

}  // namespace

// One row a command, in the order of the help; several words may name one command.
std::span<const CommandRow> commandTable() {
  // Static because the returned span and findCommand's pointers refer to it after this function
  // has returned. The order of the rows is the order of the help, and a word put in two rows would
  // reach only the first.
  static const CommandRow table[] = {
      {{"start"}, cmdStart, {{"", "sign in if needed, open the web app, keep your data in sync"}}},
      {{"open"}, openWebApp, {{"open", "open the web app in its own window"}}},
      {{"sync"}, keepInSync, {{"sync", "keep your folder and MetaTrader 5 in sync"}}},
      {{"get"},
       cmdGet,
       {{"get binance BTCUSDT 1m --from 2026-01-01 [--to 2026-10-30] [--name NAME]"},
        {"get twelvedata EURUSD 1h --from 2025-01-01 [--key YOUR_KEY] [--session ny|utc]"},
        {"get oanda EURUSD 1m --from 2026-01-01 [--token YOUR_TOKEN] [--account live|practice] [--price "
         "M|B|A]"}}},
      {{"upload"},
       uploadCommand,
       {{"upload FILE.csv [FILE2.csv …] [--name NAME] [--zone UTC|NY+7|UTC+2|Europe/London] [--session "
         "ny|utc] "
         "[--shift 0]"}}},
      {{"mt5"},
       mt5Command,
       {{"mt5 setup | mt4 setup",
         "put the VelmoraChartsLink add-on into MetaTrader 5 and 4 on this PC",
         {"(FOREX.com, IC Markets, Pepperstone, … any MetaTrader, live, works)"}},
        {"mt5 login",
         "sign in to MetaTrader 5 here (account, server, password; the password stays on this PC)",
         {"then MetaTrader starts with the add-on, and you can place orders from the web app",
          "(real accounts after you switch on live trading)"}},
        {"mt5 login --console", "the same sign-in typed here, for a PC where no browser opens"},
        {"mt5 logout", "forget that MetaTrader sign-in"}}},
      // Its one form, "mt4 setup", is on the line of "mt5 setup".
      {{"mt4"}, mt4Command, {}, InHelp::Hidden},
      {{"journal"}, sendJournal, {{"journal", "send your MetaTrader trades to your Velmora journal now"}}},
      {{"binance"},
       binanceCommand,
       {{"binance [off]", "add a READ-ONLY Binance key: Futures and Spot trades go to your journal"}}},
      {{"engine", "data"},
       engineCommand,
       {{"engine on|off|status", "free data fetched by this PC (Yahoo, Nasdaq, Binance…), for your own use"},
        {"engine run", "run only the data engine, until Ctrl+C (\"data\" works for \"engine\")"}}},
      {{"files", "list"}, showFiles, {{"files | list", "list your files on Velmora Charts"}}},
      {{"folder"}, openDataFolder, {{"folder", "open your data folder (save CSV files there)"}}},
      {{"login"}, signIn},
      {{"logout"}, signOut},
      {{"status"}, showStatus},
      {{"version", "--version"}, printVersion},
      {{"help", "-h", "/?", "--help"}, printHelp, {}, InHelp::Hidden},
  };
  return table;
}

std::string helpText() {
  return helpText(commandTable());
}

Status run(const std::vector<std::string>& arguments) {
  // Only the command word is lowered: "UPLOAD My.csv" runs upload with "My.csv" as typed. A flag
  // in first place is taken as the word.
  std::string word = arguments.empty() ? "start" : toLower(arguments.front());
  std::vector<std::string> rest;
  // The check is needed because begin() + 1 would pass the end of an empty list.
  if (!arguments.empty()) rest.assign(arguments.begin() + 1, arguments.end());
  // Started by the program itself on its way out; it needs no environment of a run.
  if (word == kStartFileRemoverWord) {
    runStartFileRemover(rest);
    return {};
  }
  CommandLine line = parseFlags(rest);

  // Made before the word is looked up, so a refused server address is reported even for commands
  // that use no server, and ahead of an unknown word.
  VC_TRY_ASSIGN(Env env, newEnv(line.flags.get("server")));
  // Needs the environment and runs ahead of the lookup, so even a mistyped command clears old
  // start files.
  removeStaleStartFiles(env);

  const CommandRow* command = findCommand(word);
  if (!command)
    return fail(fmt::format("I don't know {}. Run " VC_PROGRAM " help for the list", quote(word)));
  return command->run(env, line);
}

// Asks on the error stream, which keeps the prompt out of the command's output. The wait also ends
// when the input is at its end, so a run without a keyboard isn't held up.
void pause() {
  std::cerr << "\nPress Enter to close this window." << std::flush;
  std::getchar();
}

}  // namespace vc
