/*
 * Builds the help text from a constant table in two passes. The first pass over the rows finds the
 * width of the longest form that has a description; the second prints each row, padding described
 * forms so that the descriptions start in one column. Rows without a description neither widen
 * that column nor get padding, so long examples of a command can't push the descriptions to the
 * right.
 */
#include "app/help.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/program_name.h"

namespace vc {

namespace {

// The strings must not be null: the first character of `description` is read to see if there is
// one.
struct HelpLine {
  const char* form;         // after the program's name
  const char* description;  // empty for none
  // Written without indentation; helpText puts each line under the description.
  std::vector<const char*> continuation;
};

const HelpLine kHelpLines[] = {
    {"", "sign in if needed, open the web app, keep your data in sync", {}},
    {" open", "open the web app in its own window", {}},
    {" sync", "keep your folder and MetaTrader 5 in sync", {}},
    {" get binance BTCUSDT 1m --from 2026-01-01 [--to 2026-10-30] [--name NAME]", "", {}},
    {" get twelvedata EURUSD 1h --from 2025-01-01 [--key YOUR_KEY] [--session ny|utc]", "", {}},
    {" get oanda EURUSD 1m --from 2026-01-01 [--token YOUR_TOKEN] [--account live|practice] [--price M|B|A]", "", {}},
    {" upload FILE.csv [FILE2.csv …] [--name NAME] [--zone UTC|NY+7|UTC+2|Europe/London] [--session ny|utc] [--shift 0]", "", {}},
    {" mt5 setup | mt4 setup", "put the VelmoraChartsLink add-on into MetaTrader 5 and 4 on this PC",
     {"(FOREX.com, IC Markets, Pepperstone, … any MetaTrader, live, works)"}},
    {" mt5 login", "sign in to MetaTrader 5 here (account, server, password; the password stays on this PC)",
     {"then MetaTrader starts with the add-on, and you can place orders from the web app",
      "(real accounts after you switch on live trading)"}},
    {" mt5 login --console", "the same sign-in typed here, for a PC where no browser opens", {}},
    {" mt5 logout", "forget that MetaTrader sign-in", {}},
    {" journal", "send your MetaTrader trades to your Velmora journal now", {}},
    {" binance [off]", "add a READ-ONLY Binance key: Futures and Spot trades go to your journal", {}},
    {" engine on|off|status", "free data fetched by this PC (Yahoo, Nasdaq, Binance…), for your own use", {}},
    {" engine run", "run only the data engine, until Ctrl+C (\"data\" works for \"engine\")", {}},
    {" files | list", "list your files on Velmora Charts", {}},
    {" folder", "open your data folder (save CSV files there)", {}},
    {" login | logout | status | version", "", {}},
};

}  // namespace

std::string helpText() {
  constexpr std::string_view kProgram = "  " VC_PROGRAM;
  // Widths are counted in bytes, which equals characters while described forms stay ASCII. The "…"
  // in the upload form does no harm, as that row has no description. With velmora-charts as the
  // program, the prefix is 16 wide and the longest described form, " mt5 setup | mt4 setup", is
  // 22: the column is 16 + 22 + 2 = 40.
  std::size_t column = 0;
  for (const auto& line : kHelpLines)
    if (*line.description) column = std::max(column, kProgram.size() + std::string_view(line.form).size());
  column += 2;

  std::string text = "Velmora Charts for Windows\n\n";
  for (const auto& line : kHelpLines) {
    std::string row = std::string(kProgram) + line.form;
    // The subtraction is unsigned but can't wrap: the first pass measured this row too, so at
    // least two spaces remain.
    if (*line.description) row += std::string(column - row.size(), ' ') + line.description;
    text += row + "\n";
    for (const char* more : line.continuation) text += std::string(column, ' ') + more + "\n";
  }
  text += "\nTimeframes: 1m 5m 15m 30m 1h 4h 1D 1W. Dates: 2026-01-31.\n";
  text += "--session ny  starts days (and 4h candles) at 17:00 New York, like FOREX.com.\n";
  return text;
}

}  // namespace vc
