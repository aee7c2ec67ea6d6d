// The add-on runtime's model of a MetaTrader terminal, set up and watched by the tests: its
// clock, account, symbols and prices, positions, working orders and history, the files of
// its common folder, and a trade server whose answers a test sets per request. The MQL
// functions of the runtime (mql_*.cpp) read and change it; plain C++, so that a test needs
// none of the MQL declarations.
//
// Times: `utc` is the PC's clock; the broker's clock is utc + serverOffset. Bar, position,
// deal and order times are wall seconds of the broker's clock, as MetaTrader gives them.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vc::mqlrt {

// The enumerations a test sets, with the numbers of the MQL reference (the runtime checks
// them against the declarations).
enum class AccountMode { Demo = 0, Contest = 1, Real = 2 };
enum class DealType {
  Buy = 0,
  Sell = 1,
  Balance = 2,
  Credit = 3,
  Charge = 4,
  Correction = 5,
  Bonus = 6,
  Commission = 7
};
enum class DealEntry { In = 0, Out = 1, InOut = 2, OutBy = 3 };
enum class DealReason { Client = 0, Mobile = 1, Web = 2, Expert = 3, Sl = 4, Tp = 5, StopOut = 6 };
enum class OrderType {
  BuyLimit = 2,
  SellLimit = 3,
  BuyStop = 4,
  SellStop = 5,
  BuyStopLimit = 6,
  SellStopLimit = 7
};

struct Bar {
  std::int64_t time = 0;  // opening time, broker wall seconds
  double open = 0, high = 0, low = 0, close = 0;
  std::int64_t tickVolume = 0;
  std::int64_t realVolume = 0;
  int spread = 0;
};

struct Symbol {
  std::string name;
  int digits = 5;
  std::string path;  // place in the broker's symbol tree, e.g. Forex\Majors\EURUSD
  double contract = 100000;
  double volumeMin = 0.01, volumeMax = 100, volumeStep = 0.01;
  double tickValue = 1;
  double tickSize = 0;  // 0: one point
  double bid = 0, ask = 0;
  // SYMBOL_FILLING_MODE's flags: 1 fill-or-kill, 2 immediate-or-cancel; 0 allows only "return".
  int fillingModes = 2;
  std::vector<Bar> bars;  // of the chart's timeframe, oldest first; the last one still forming
};

// `count` bars of `periodSeconds`, the last one opening at `lastOpen` (broker wall seconds),
// drifting up from `price` by one point of `digits` a bar; volumes grow with the bar's index.
std::vector<Bar> makeBars(std::int64_t lastOpen, int count, double price, int digits = 5,
                          int periodSeconds = 60);

// A symbol with `bars` minute bars that end with the one forming at `brokerNow`, priced at
// `price` (bid; the ask two points above).
Symbol makeSymbol(const std::string& name, std::int64_t brokerNow, int bars = 200, int digits = 5,
                  double price = 1.1);

// Wall seconds as "2026.01.10 02:06" (with ":40" when `seconds`), MetaTrader's way of writing a time.
std::string wallTime(std::int64_t wallSeconds, bool seconds = false);

struct Account {
  std::int64_t login = 0;  // 0: not logged in
  std::string server = "Demo-Server 1";
  std::string company = "Demo Broker Ltd";
  std::string name = "Test Trader";
  std::string currency = "USD";
  AccountMode mode = AccountMode::Demo;
  std::int64_t leverage = 100;
  double balance = 10000, equity = 10000;
  bool tradeAllowed = true;   // the account may trade
  bool expertAllowed = true;  // the account allows expert advisors
};

struct Position {
  std::uint64_t ticket = 0;
  std::int64_t identifier = 0;
  std::string symbol;
  bool buy = true;
  std::int64_t time = 0;
  double volume = 0, price = 0, current = 0, sl = 0, tp = 0, profit = 0, swap = 0;
  std::int64_t magic = 0;
  std::string comment;
};

struct WorkingOrder {
  std::uint64_t ticket = 0;
  std::string symbol;
  OrderType type = OrderType::BuyLimit;
  double volume = 0, price = 0, sl = 0, tp = 0, stopLimit = 0;
  std::int64_t magic = 0;
  std::string comment;
};

struct Deal {
  std::uint64_t ticket = 0;
  std::int64_t position = 0;
  std::string symbol;
  DealType type = DealType::Buy;
  DealEntry entry = DealEntry::In;
  DealReason reason = DealReason::Client;
  std::int64_t time = 0;
  double volume = 0, price = 0, sl = 0, tp = 0, profit = 0, commission = 0, swap = 0, fee = 0;
  std::int64_t magic = 0;
  std::string comment;
};

// A MetaTrader 4 order: open (in the trade list) or in the account history.
struct Mt4Order {
  std::int64_t ticket = 0;
  std::string symbol;
  int type = 0;  // OP_BUY 0, OP_SELL 1, pending kinds 2 to 5, balance 6, credit 7
  bool history = false;
  std::int64_t openTime = 0, closeTime = 0;
  double lots = 0, openPrice = 0, closePrice = 0, sl = 0, tp = 0, profit = 0, commission = 0, swap = 0;
  std::int64_t magic = 0;
  std::string comment;
};

// One request that reached the trade server, or that the trade class gave up on before it.
struct TradeRequest {
  std::string action;  // "buy", "sell", "buy limit", "sell stop", "close", "modify", "delete", ...
  std::string symbol;
  std::uint64_t ticket = 0;  // the position or order a change is for
  double volume = 0, price = 0, sl = 0, tp = 0, stopLimit = 0;
  std::string filling;  // "fok", "ioc" or "return"
  std::uint64_t magic = 0;
  std::string comment;
  unsigned retcode = 0;  // the server's answer; 0 when it never reached the server
};

// The trade server's answer to one request.
struct TradeAnswer {
  unsigned retcode = 0;  // 0: the usual answer (done, placed for a working order, no changes)
  double filled = -1;    // with "done partial": the volume filled
  // False: the trade class gives up before the server (the ticket can't be selected any more)
  // and returns false, leaving its last result as it was.
  bool reachesServer = true;
};

// Trade server return codes the tests use.
inline constexpr unsigned kRetRequote = 10004;
inline constexpr unsigned kRetPlaced = 10008;
inline constexpr unsigned kRetDone = 10009;
inline constexpr unsigned kRetDonePartial = 10010;
inline constexpr unsigned kRetInvalidPrice = 10015;
inline constexpr unsigned kRetMarketClosed = 10018;
inline constexpr unsigned kRetNoMoney = 10019;
inline constexpr unsigned kRetNoChanges = 10025;
inline constexpr unsigned kRetInvalidFill = 10030;

struct Terminal {
  explicit Terminal(std::filesystem::path commonFiles) : commonFiles(std::move(commonFiles)) {}

  // Terminal\Common\Files, where FILE_COMMON names a file. Without FILE_COMMON a name is in the
  // program's own MQL5\Files, which this model doesn't have: such a file can't be opened.
  std::filesystem::path commonFiles;
  // A file name (as the program gives it) that can't be written now, as on a full disk or a
  // locked file: FileOpen for writing and FileMove onto it fail.
  std::function<bool(const std::string& name)> refuseWrite;

  // The clock.
  std::int64_t utc = 1768000000;  // 2026-01-09 23:06:40 UTC
  std::int64_t serverOffset = 0;  // broker clock minus UTC, as measured (not rounded)
  std::int64_t localOffset = 0;   // the PC's time zone
  // The broker time of the last price; unset while prices come (the broker's clock now).
  // Set on a closed market: TimeCurrent() stays there.
  std::optional<std::int64_t> lastPrice;

  // "Algo Trading" in the terminal and "Allow Algo Trading" of the program.
  bool terminalTradeAllowed = true;
  bool programTradeAllowed = true;
  Account account;
  std::vector<Symbol> symbols;
  std::vector<Position> positions;
  std::vector<WorkingOrder> orders;
  std::vector<Deal> deals;          // the history, oldest first
  std::vector<Mt4Order> mt4Orders;  // MetaTrader 4's trade list and history

  // The trade server: the answers to the next requests, one each, then the usual ones.
  std::deque<TradeAnswer> answers;
  std::vector<TradeRequest> requests;
  std::uint64_t nextTicket = 500000;

  // The experts journal: every Print line.
  std::vector<std::string> printed;

  // Two programs run at once take turns on the terminal.
  std::recursive_mutex mutex;

  Symbol* findSymbol(const std::string& name);
  std::int64_t brokerNow() const { return utc + serverOffset; }
};

}  // namespace vc::mqlrt
