// A MetaTrader terminal with the link add-on on a chart, for tests: it writes the history,
// live, journal, account and book files into a link folder exactly as the add-on does
// (same names, layouts, line ends, ".tmp" then move), and plays the add-on's side of the
// order protocol: claim by rename, the checks before trading, a simulated trade server,
// result files and the memory of handled order ids.
//
// Times: `utcNow` is the PC's clock (the add-on's GMT time, also used for pacing);
// the broker's clock is utcNow + serverOffset. Bar, position, deal and order times are
// wall seconds of the broker's clock, as MetaTrader gives them.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vc::testing {

enum class SimPlatform { Mt5, Mt4 };

// How the add-on's text files are encoded. The add-on writes UTF-8 (FileOpen's CP_UTF8); the
// MQL reference names a byte-order mark for FILE_UNICODE files only, but the program's readers
// take one too. Add-ons before 1.31 (MetaTrader 5) and 1.11 (MetaTrader 4) wrote ANSI.
enum class SimEncoding { Utf8, Utf8WithMark, Ansi };

struct SimBar {
  std::int64_t time = 0;  // opening time, broker wall seconds
  double open = 0, high = 0, low = 0, close = 0;
  std::int64_t tickVolume = 0;
  std::int64_t realVolume = 0;
  int spread = 0;
};

struct SimSymbol {
  std::string name;
  int digits = 5;
  std::string path;  // place in the broker's symbol tree, e.g. Forex\Majors\EURUSD
  double contract = 100000;
  double volumeMin = 0.01, volumeMax = 100, volumeStep = 0.01;
  double tickValue = 1, tickSize = 0.00001;
  double bid = 0, ask = 0;
  // Allowed filling modes, as MetaTrader's SYMBOL_FILLING_MODE flags (1 fill-or-kill,
  // 2 immediate-or-cancel); 0 allows only "return".
  int fillingModes = 2;
  std::vector<SimBar> bars;  // oldest first; the last one is still forming
};

// `count` bars of `periodSeconds`, the last one opening at `lastOpen` (broker wall seconds),
// drifting up from `price` by one point of `digits` a bar; volumes grow with the bar's index.
std::vector<SimBar> simBars(std::int64_t lastOpen, int count, double price, int digits = 5,
                            int periodSeconds = 60);

// A symbol with `bars` minute bars that end with the one forming at `utcNow` + `serverOffset`.
SimSymbol simSymbol(const std::string& name, std::int64_t brokerNow, int bars = 200, int digits = 5,
                    double price = 1.1);

struct SimAccount {
  std::int64_t login = 0;  // 0: not logged in
  std::string server = "Demo-Server 1";
  std::string company = "Demo Broker Ltd";
  std::string name = "Test Trader";
  std::string currency = "USD";
  std::string mode = "demo";  // "demo", "contest" or "real"
  std::int64_t leverage = 100;
  double balance = 10000, equity = 10000;
};

// The five switches that must all be on before the add-on trades.
struct SimPermissions {
  bool terminal = true;  // "Algo Trading" button
  bool program = true;   // "Allow Algo Trading" of the add-on
  bool account = true;   // the account may trade
  bool expert = true;    // the account allows expert advisors
};

struct SimInputs {
  std::string symbols;  // empty: the chart's symbol
  std::string timeframe = "M1";
  int historyBars = 100000;
  int liveSeconds = 1;
  bool sendJournal = true;
  int journalDays = 90;         // MetaTrader 5 only
  bool tradeFromCharts = true;  // MetaTrader 5 only
};

struct SimPosition {
  std::uint64_t ticket = 0;
  std::int64_t identifier = 0;
  std::string symbol, side;  // side "buy" or "sell"
  std::int64_t time = 0;
  double volume = 0, price = 0, current = 0, sl = 0, tp = 0, profit = 0, swap = 0;
  std::int64_t magic = 0;
  std::string comment;
};

struct SimPendingOrder {
  std::uint64_t ticket = 0;
  std::string symbol, side, type;  // type "limit" or "stop"
  double volume = 0, price = 0, sl = 0, tp = 0;
  std::int64_t magic = 0;
  std::string comment;
};

struct SimDeal {
  std::uint64_t ticket = 0;
  std::int64_t position = 0;
  std::string symbol, type, entry, reason;  // journal words
  std::int64_t time = 0;
  double volume = 0, price = 0, sl = 0, tp = 0, profit = 0, commission = 0, swap = 0, fee = 0;
  std::int64_t magic = 0;
  std::string comment;
};

// A MetaTrader 4 order: open (closeTime 0, in the trade list) or in the account history.
struct SimMt4Order {
  std::int64_t ticket = 0;
  std::string symbol;
  int type = 0;  // OP_BUY 0, OP_SELL 1, pending kinds 2 to 5, balance 6, credit 7
  bool history = false;
  std::int64_t openTime = 0, closeTime = 0;
  double lots = 0, openPrice = 0, closePrice = 0, sl = 0, tp = 0, profit = 0, commission = 0, swap = 0;
  std::int64_t magic = 0;
  std::string comment;
};

// One request that reached the simulated trade server.
struct SimRequest {
  std::string action;  // "buy", "sell", "buy limit", "sell stop", "close", "modify", "delete"
  std::string symbol;
  std::uint64_t ticket = 0;
  double volume = 0, price = 0, sl = 0, tp = 0;
  std::string filling;  // "fok", "ioc" or "return" for requests that make deals
  unsigned retcode = 0;
};

// Trade server return codes the tests use.
inline constexpr unsigned kRetDone = 10009;
inline constexpr unsigned kRetPlaced = 10008;
inline constexpr unsigned kRetNoChanges = 10025;
inline constexpr unsigned kRetNoMoney = 10019;
inline constexpr unsigned kRetInvalidFill = 10030;

class TerminalSim {
 public:
  TerminalSim(std::filesystem::path linkFolder, SimPlatform platform = SimPlatform::Mt5);

  // Arranged by the test.
  SimPlatform platform;
  std::string chartSymbol = "EURUSD";
  SimInputs inputs;
  SimAccount account;
  SimPermissions permissions;
  std::vector<SimSymbol> symbols;  // the broker's symbols
  std::vector<SimPosition> positions;
  std::vector<SimPendingOrder> pending;
  std::vector<SimDeal> deals;
  std::vector<SimMt4Order> mt4Orders;
  std::int64_t utcNow;            // the PC clock now at construction
  std::int64_t serverOffset = 0;  // broker clock minus UTC, as measured (not yet rounded)
  // Return codes for the next requests, one each; an empty queue answers "done" (new
  // orders "placed" when pending, unchanged levels "no changes").
  std::deque<unsigned> retcodes;
  SimEncoding encoding = SimEncoding::Utf8;
  // The link key the add-on was installed with: when set, the account and result files are
  // signed and only signed order files are placed.
  std::string linkKey;

  // What the test observes.
  std::vector<SimRequest> requests;
  std::vector<std::string> printed;  // the experts journal
  std::string comment;               // the chart comment

  // The add-on's events.
  bool start();         // false when it refuses to start (no symbol)
  void timer();         // one timer tick
  void dealAdded();     // a deal reached the history (MetaTrader 5)
  void priceArrived();  // an incoming price (MetaTrader 4 measures its offset)
  void stop();

  // Single routines of the add-on, for finer tests.
  bool sendHistory(const std::string& symbol);
  void sendLive(const std::string& symbol);
  void writeJournal();
  void writeAccountStatus();
  void writeBook();
  void processOrders();
  bool canTrade() const;
  std::int64_t offset() const;  // the written offset, a multiple of 900

  const std::filesystem::path& linkFolder() const { return link_; }
  const std::vector<std::string>& symbolList() const { return list_; }

 private:
  bool writeRates(const std::string& name, const std::string& symbol, const std::vector<SimBar>& bars);
  bool writeText(const std::filesystem::path& path, const std::string& text);
  std::string signedText(const std::string& text) const;  // with its auth line when keyed
  std::string journalText(int& rows) const;
  std::string journalSignature() const;
  std::string handleOrder(const std::string& id, const std::string& text);
  std::string changeOrder(const std::string& id, const std::string& text, const std::string& type);
  std::string closeSymbol(const std::string& id, const std::string& symbol);
  unsigned send(SimRequest request, unsigned success);
  std::filesystem::path handledFile(const std::string& id) const;
  bool wasHandled(const std::string& id) const;
  bool fresh(std::int64_t created) const;
  bool rememberHandled(const std::string& id);
  void sweepHandled();
  const SimSymbol* findSymbol(const std::string& name) const;
  std::int64_t serverTime() const { return utcNow + serverOffset; }

  std::filesystem::path link_;
  std::vector<std::string> list_;
  std::vector<bool> sent_;
  std::int64_t nextRetry_ = 0;
  std::int64_t nextSweep_ = 0;
  std::string lastSignature_;
  std::int64_t lastJournal_ = 0;
  std::int64_t nextJournal_ = 0;
  std::string lastBook_;
  std::uint64_t nextTicket_ = 500000;
  std::int64_t mt4Offset_ = 0;
  bool mt4OffsetKnown_ = false;
  std::string lastDescription_;
  double lastPrice_ = 0;
  std::uint64_t lastOrder_ = 0;
};

// The add-on's text rules, shared by the simulator and its tests.
std::int64_t roundTo900(std::int64_t seconds);
std::string jsonText(std::string_view text);         // the add-on's JStr
std::string fixed(double value, int digits);         // DoubleToString
std::string brokerMinute(std::int64_t wallSeconds);  // TimeToString(t, TIME_DATE|TIME_MINUTES)
// The add-on's KV: the rest of the first line beginning with key and "=", trailing blanks,
// CR and LF removed; empty when there is none.
std::string orderValue(std::string_view text, std::string_view key);
// The description MetaTrader gives a return code.
std::string retcodeDescription(unsigned retcode);

}  // namespace vc::testing
