/*
 * Finds the MetaTrader data folders, keeps the add-on's source up to date in them and locates
 * MetaTrader 5's program. The folders are listed afresh on each call, and one counts only if its
 * MQL5 or MQL4 folder holds an Experts folder. The printing install and the silent one both write
 * through writeAddon, which leaves an identical file alone. Paths set in Env win over the ones
 * found on the PC.
 */
#include "metatrader/terminals.h"

#include <fmt/format.h>

#include "core/program_name.h"
#include "core/text.h"
#include "link/addon_files.h"
#include "platform/known_folders.h"
#include "platform/opened_folder.h"
#include "platform/process.h"

namespace vc {

namespace {

// An add-on's source is some tens of KB; origin.txt holds one folder's path.
constexpr std::uint64_t kAddonSourceLimit = 1024 * 1024;
// Enough for 2047 UTF-16 units after the byte order mark.
constexpr std::uint64_t kOriginFileLimit = 4 * 1024;

// One literal joined from pieces, so VC_PROGRAM must be a string literal macro. The leading line
// break sets the text apart from the "Added" lines.
constexpr const char* kInstructions =
    "\n"
    "Now in MetaTrader (5 or 4):\n"
    "  1. Navigator (Ctrl+N) → Expert Advisors → right-click → Refresh: \"VelmoraChartsLink\" shows.\n"
    "     Not there? Tools → MetaQuotes Language Editor → open Experts\\VelmoraChartsLink → Compile.\n"
    "  2. Drag VelmoraChartsLink onto any chart. In \"Inputs\", list your symbols, e.g. "
    "EURUSD,XAUUSD,GBPUSD.\n"
    "     \"SendJournal\" (on) also sends your account's trades to your Velmora journal.\n"
    "  3. Press OK and keep MetaTrader and " VC_PROGRAM
    " open. Your candles show live in Velmora Charts\n"
    "     as MT5:EURUSD (every timeframe), exactly as your broker has them, and your trades in the journal.\n"
    "  4. To place orders from Velmora Charts: turn on Algo Trading in MetaTrader (toolbar button) and tick\n"
    "     \"Allow Algo Trading\" for VelmoraChartsLink. It places only the orders you press Buy or Sell for "
    "in\n"
    "     Velmora Charts, on this account; a real account trades only after you switch on live trading for "
    "it.\n"
    "Easiest: " VC_PROGRAM
    " mt5 login signs MetaTrader in and does all of this for you.\n"
    "MetaTrader 4: right-click the Account History tab → All History, so every trade is shared.\n";

// Returns the MQL folders themselves, so a terminal's data folder is the parent_path of an entry.
// A root that can't be listed gives an empty list, the same as no terminals.
std::vector<fs::path> terminalsWith(const Env& env, const char* mql) {
  std::vector<fs::path> found;
  fs::path root = terminalsFolder(env);
  auto entries = listDir(root);
  if (!entries) return found;
  for (const auto& entry : *entries) {
    if (!entry.status.isDir) continue;
    fs::path candidate = root / entry.name / mql;
    if (dirExists(candidate / "Experts")) found.push_back(candidate);
  }
  return found;
}

// Writes one add-on file unless it already holds the source: a file that stays as it is
// can't fail to be replaced while MetaEditor or a scanner holds it open, and MetaTrader
// doesn't compile it again. A copy larger than any add-on of ours is not read: it is
// replaced like one that differs. True when written.
Result<bool> writeAddon(const fs::path& target, std::string_view source) {
  BoundedRead current = readWhole(target, kAddonSourceLimit);
  // A file that couldn't be read counts as different, which is also how the first install gets
  // written.
  if (current.read() && current.bytes == source) return false;
  VC_TRY(writeFileAtomic(target, source, Access::Default, ".tmp"));
  return true;
}

// A terminal whose file can't be written is left out of the count and the next one is still tried,
// unlike setupIn, which stops at the first failure.
int ensureIn(const std::vector<fs::path>& terminals, std::string_view name, std::string_view source) {
  int written = 0;
  for (const auto& terminal : terminals) {
    auto wrote = writeAddon(terminal / "Experts" / name, source);
    if (wrote && *wrote) ++written;
  }
  return written;
}

// The Experts folders written to, or all of them with SetupWords::Always.
Status setupIn(const std::vector<fs::path>& terminals, std::string_view name, std::string_view source,
               SetupWords words, std::vector<fs::path>& added) {
  // On a failure, added keeps the terminals handled before it, and installAddon prints those
  // before it returns the error.
  for (const auto& terminal : terminals) {
    fs::path experts = terminal / "Experts";
    fs::path target = experts / name;
    auto wrote = writeAddon(target, source);
    if (!wrote)
      return fail(fmt::format("couldn't copy the add-on to {}: {}", target.string(), wrote.error().message));
    if (*wrote || words == SetupWords::Always) added.push_back(experts);
  }
  return {};
}

}  // namespace

std::string terminalsFolder(const Env& env) {
  if (!env.terminalsDir.empty()) return env.terminalsDir;
  std::string appData = windowsProgramFolder(UserFolder::AppData);
  return (fs::path(appData) / "MetaQuotes" / "Terminal").string();
}

std::vector<fs::path> mt5Terminals(const Env& env) {
  return terminalsWith(env, "MQL5");
}
std::vector<fs::path> mt4Terminals(const Env& env) {
  return terminalsWith(env, "MQL4");
}

Result<bool> installAddon(const Env& env, const AddonSources& addon, std::ostream& out, SetupWords words) {
  auto mt5 = mt5Terminals(env);
  auto mt4 = mt4Terminals(env);
  if (mt5.empty() && mt4.empty())
    return fail(
        "no MetaTrader 5 or 4 found on this PC. Install it from your broker or prop firm (a free demo "
        "works), open it once, then run this again");
  std::vector<fs::path> added;
  // The lines of the terminals written before a failure are still said.
  auto said = [&] {
    for (const auto& experts : added) out << "Added VelmoraChartsLink to " << experts.string() << "\n";
    out << std::flush;
  };
  auto done = setupIn(mt5, link::kAddonMq5File, addon.mq5, words, added);
  // MetaTrader 4 folders are tried only when all MetaTrader 5 ones went through; both add to the
  // same list.
  if (done) done = setupIn(mt4, link::kAddonMq4File, addon.mq4, words, added);
  if (!done) {
    said();
    return fail(done.error());
  }
  // With WhenChanged, an empty list means that each file already held the source. With Always,
  // each terminal is in the list, so this return isn't taken.
  if (added.empty()) return false;
  said();
  out << kInstructions << std::flush;
  return true;
}

Status mt5Setup(const Env& env, const AddonSources& addon, std::ostream& out) {
  VC_TRY(installAddon(env, addon, out, SetupWords::Always));
  return {};
}

// One outdated MetaTrader 5 terminal and one outdated MetaTrader 4 terminal give 2; a second call
// straight after gives 0.
int ensureLink(const Env& env, const AddonSources& addon) {
  return ensureIn(mt5Terminals(env), link::kAddonMq5File, addon.mq5) +
         ensureIn(mt4Terminals(env), link::kAddonMq4File, addon.mq4);
}

// Handles UTF-16 without decoding it: ASCII text in little-endian UTF-16 is each letter followed
// by a zero byte, so dropping the mark and the zeros turns "C", 0, ":", 0 into "C:". Text in UTF-8
// has no zeros and passes unchanged.
std::string originDir(std::string_view bytes) {
  if (bytes.starts_with("\xff\xfe")) bytes.remove_prefix(2);
  std::string text;
  for (char c : bytes)
    if (c != '\0') text.push_back(c);
  if (text.starts_with("\xef\xbb\xbf")) text.erase(0, 3);
  // Takes off the line end that may follow the path.
  return trim(text);
}

// Tries the set path, then each terminal's origin.txt, then the standard folder in Program Files.
std::string mt5TerminalExe(const Env& env) {
  if (!env.mt5Exe.empty()) return env.mt5Exe;
  for (const auto& terminal : mt5Terminals(env)) {
    // One folder's path, written by MetaTrader; a larger file is passed over like an unreadable one.
    BoundedRead origin = readWhole(terminal.parent_path() / "origin.txt", kOriginFileLimit);
    if (!origin.read()) continue;
    fs::path exe = fs::path(nativePathOf(originDir(origin.bytes))) / "terminal64.exe";
    // A data folder may name an installation that no longer has the program; the search then goes
    // on with the next terminal.
    if (fileExists(exe)) return exe.string();
  }
  fs::path programFiles = windowsProgramFolder(UserFolder::ProgramFiles);
  fs::path fallback = programFiles / "MetaTrader 5" / "terminal64.exe";
  // With programFiles empty, fallback would be a relative path and match against the current
  // directory, hence the first check.
  if (!programFiles.empty() && fileExists(fallback)) return fallback.string();
  return {};
}

// Compares in lower case, as Windows file names ignore case, and looks for the name anywhere in
// the entry, so text around it doesn't matter.
bool mt5Running() {
  for (const std::string& name : runningProcessNames())
    if (toLower(name).find("terminal64.exe") != std::string::npos) return true;
  return false;
}

}  // namespace vc
