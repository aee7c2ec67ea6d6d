// The MetaTrader terminals of the user, the add-on install and MetaTrader 5's program.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/env.h"
#include "metatrader/addon_sources.h"

namespace vc {

// The folder of the terminal data folders: VELMORA_MT5_TERMINALS (Env::terminalsDir), else
// <APPDATA>\MetaQuotes\Terminal as MetaTrader sees it.
std::string terminalsFolder(const Env& env);

// The MQL5 (MQL4) folders of the terminals that have an Experts folder, by name.
std::vector<fs::path> mt5Terminals(const Env& env);
std::vector<fs::path> mt4Terminals(const Env& env);

// When the setup prints its lines and instructions: at every run (`mt5 setup`), or only
// when a file was written (before each start of MetaTrader).
enum class SetupWords { Always, WhenChanged };

// Writes the add-on into every terminal where it is missing or differs, printing a line per
// terminal and the instructions as `words` says; true when a file was written.
[[nodiscard]] Result<bool> installAddon(const Env& env, const AddonSources& addon, std::ostream& out,
                                        SetupWords words);

// `mt5 setup`: installAddon that always says so.
[[nodiscard]] Status mt5Setup(const Env& env, const AddonSources& addon, std::ostream& out);

// Writes the add-on where it is missing or differs, silently; the count of files written.
int ensureLink(const Env& env, const AddonSources& addon);

// The installation folder named by the bytes of an origin.txt.
std::string originDir(std::string_view bytes);

// The path of MetaTrader 5's terminal64.exe (VELMORA_MT5_EXE, Env::mt5Exe, when set), or empty.
std::string mt5TerminalExe(const Env& env);

// True when a terminal64.exe process runs.
bool mt5Running();

}  // namespace vc
