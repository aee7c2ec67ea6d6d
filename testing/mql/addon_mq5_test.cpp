// VelmoraChartsLink.mq5 itself, on the add-on runtime: the files it writes into the link
// folder, read back by the program's own readers, and its side of the order protocol (claim
// by rename, the checks before trading, the trade requests, results and the memory of
// handled order ids).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "journal/journal_file.h"
#include "link/order_files.h"
#include "metatrader/link_signature.h"
#include "sync/history_file.h"
#include "sync/kv_file.h"
#include "sync/live_bars.h"
#include "testing/mql/test_helpers.h"

namespace vc::mqlrt {
namespace {

using json = nlohmann::ordered_json;

// The json type here is the ordered one, so the keys come back in the order of the file. With
// plain nlohmann::json they would be sorted, and the checks of key order below would prove
// nothing.
std::vector<std::string> keysOf(const json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Turns a protocol key list into strings, to compare it with what keysOf returns or with the lines
// of a file.
template <std::size_t N>
std::vector<std::string> names(const std::array<std::string_view, N>& keys) {
  return {keys.begin(), keys.end()};
}

// An order file's lines as the program writes them, before the auth line: the given values
// over a market buy of 0.1 EURUSD made at `now` for kLogin.
std::string orderLines(const std::string& id, const std::map<std::string, std::string>& values,
                       std::int64_t now) {
  std::map<std::string, std::string> all = {{"ticket", "0"},      {"login", std::to_string(kLogin)},
                                            {"symbol", "EURUSD"}, {"side", "buy"},
                                            {"type", "market"},   {"volume", "0.1"},
                                            {"price", ""},        {"sl", ""},
                                            {"tp", ""},           {"created", std::to_string(now)}};
  // An override replaces the default; an empty value leaves the key in the file with nothing after
  // the equals sign.
  for (auto& [key, value] : values) all[key] = value;
  std::string text = "id=" + id + "\n";
  // The protocol's list decides which lines are written and in what order. A key in `values` that
  // isn't in the list gets no line, and a listed key without a value gets an empty one.
  for (auto key : link::kOrderKeys)
    if (key != link::orderKey::kId) text += std::string(key) + "=" + all[std::string(key)] + "\n";
  return text;
}

// Writes the text exactly as given, signed or not, so the signature tests can pass forged files. A
// failed ASSERT here leaves only this helper; the calling test goes on.
void writeOrderFile(const fs::path& link, const std::string& id, const std::string& text) {
  fs::path orders = link / link::kOrdersFolder;
  ASSERT_TRUE(makeDirs(orders));
  ASSERT_TRUE(writeFileAtomic(orders / link::orderFileName(id), text));
}

// The order file as the program writes it, signed with the runtime add-on's key.
void writeOrder(const fs::path& link, const std::string& id, const std::map<std::string, std::string>& values,
                std::int64_t now) {
  writeOrderFile(link, id, withSignature(kLinkKey, orderLines(id, values, now)));
}

// The least a terminal needs here for trading: the time, a logged-in account and EURUSD. Tests
// that build a second terminal call it too, so both start alike.
void arrange(Terminal& terminal) {
  terminal.utc = kNow;
  terminal.account.login = kLogin;
  terminal.symbols.push_back(eurusd());
}

// The folder is declared first because the terminal is given its path, and the terminal before the
// add-on that runs on it. Destruction goes the other way, so the add-on still has both when it is
// stopped.
class Mt5Addon : public ::testing::Test {
 protected:
  Mt5Addon() {
    arrange(terminal);
    // One minute short of three hours. The files are expected to carry the rounded 10800.
    terminal.serverOffset = 10740;
    terminal.account.server = "FOREX.com-Live 7";
  }

  fs::path link() const { return linkOf(dir.path()); }
  fs::path orders() const { return link() / link::kOrdersFolder; }
  fs::path resultOf(const std::string& id) const {
    return link() / link::kResultsFolder / link::resultFileName(id);
  }
  void order(const std::string& id, const std::map<std::string, std::string>& values) {
    // The creation time is the terminal's clock at this call, so an order written after the clock
    // was moved is still fresh unless the test gives its own `created`.
    writeOrder(link(), id, values, terminal.utc);
  }
  // Parsed anew at each call. The map is a copy, so asking it for a missing key gives an empty
  // string.
  std::map<std::string, std::string> result(const std::string& id) { return kvParse(read(resultOf(id))); }

  testing::TempDir dir;
  Terminal terminal{dir.path()};
  Addon addon{terminal};
};

// ---- Candle files -----------------------------------------------------------------------

TEST_F(Mt5Addon, WritesHistoryAndLiveFiles) {
  // Below the minimum of ten bars, so the file is expected to hold the header, the column names
  // and ten rows.
  addon.inputs["HistoryBars"] = "5";
  ASSERT_TRUE(addon.start());
  auto history = lines(read(link() / "EURUSD_M1.csv"));
  ASSERT_EQ(history.size(), 12u) << "a history of at least 10 bars";
  EXPECT_EQ(history[0],
            "# VelmoraChartsLink 1 symbol=EURUSD timeframe=M1 server=FOREX.com-Live_7 offset=10800");
  EXPECT_EQ(history[1], "time,open,high,low,close,tickvol,vol,spread");
  EXPECT_EQ(history[11], "2026.01.10 02:06,1.10190,1.10210,1.09990,1.10200,59,0,3");
  EXPECT_EQ(terminal.printed.at(0), "Velmora Charts: sent 10 M1 bars of EURUSD");
  // The start sends the history only; live candles come with the timer.
  EXPECT_FALSE(fs::exists(link() / "EURUSD_M1.live.csv"));
  EXPECT_EQ(addon.timerSeconds(), 1);

  addon.timer();
  auto live = lines(read(link() / "EURUSD_M1.live.csv"));
  // Two head lines and three bars. The header equals the history's, and the last row is the same
  // forming bar.
  ASSERT_EQ(live.size(), 5u);
  EXPECT_EQ(live[0], history[0]);
  EXPECT_EQ(live[4], history[11]);
  // A name with .tmp would be a file that was written but not renamed to its final name.
  auto entries = listDir(link());
  for (const auto& entry : *entries) EXPECT_EQ(entry.name.find(".tmp"), std::string::npos) << entry.name;
}

// Uses its own terminal, with an exact offset of 7200, and a symbol other than the chart's.
TEST(Mt5AddonAlone, HistoryEndsWithTheFormingBarOnTheBrokersClock) {
  testing::TempDir dir;
  Terminal terminal(dir.path());
  terminal.account.login = kLogin;
  terminal.serverOffset = 7200;
  terminal.symbols.push_back(makeSymbol("GBPUSD", terminal.brokerNow(), 30));
  Addon addon(terminal);
  addon.inputs["Symbols"] = "GBPUSD";
  ASSERT_TRUE(addon.start());
  auto rows = lines(read(linkOf(dir.path()) / "GBPUSD_M1.csv"));
  // 30 bars after the header and the column names.
  ASSERT_EQ(rows.size(), 32u);
  // The first 16 characters are the time, as in \"2026.01.10 02:06\": ten for the date, a space
  // and five for the minute. The last bar must be the broker's current minute.
  EXPECT_EQ(rows.back().substr(0, 16), wallTime(terminal.brokerNow()));
  EXPECT_EQ(rows[2].substr(16), ",1.10000,1.10003,1.09998,1.10001,20,0,2");
}

TEST_F(Mt5Addon, ReadsTheSymbolListAsTyped) {
  Symbol gold = eurusd();
  gold.name = "XAUUSD";
  terminal.symbols.push_back(gold);
  struct Case {
    std::string input;
    std::vector<std::string> symbols;
  };
  // An empty input means the chart's own symbol, blanks around a name are dropped, and a list with
  // only separators names no symbol, so the add-on refuses to start.
  const Case cases[] = {{"", {"EURUSD"}}, {"EURUSD, XAUUSD", {"EURUSD", "XAUUSD"}}, {" , ", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Removes what the case before sent, or its files would count for this one.
    fs::remove_all(link());
    Addon fresh(terminal);
    fresh.inputs["Symbols"] = c.input;
    EXPECT_EQ(fresh.start(), !c.symbols.empty());
    std::vector<std::string> sent;
    auto entries = listDir(link());
    // The folder was just removed, so there may be nothing to list after a refused start.
    if (entries)
      for (const auto& entry : *entries)
        if (entry.name.ends_with("_M1.csv")) sent.push_back(entry.name.substr(0, entry.name.size() - 7));
    // Sorted, so that the order in which the folder lists its files doesn't matter.
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, c.symbols);
  }
  addon.inputs["Symbols"] = "EURUSD, XAUUSD";
  addon.start();
  EXPECT_EQ(
      addon.comment(),
      "Velmora Charts: sending EURUSD, XAUUSD M1 and this account's trades (keep VelmoraCharts.exe open)");
}

TEST_F(Mt5Addon, RetriesAMissingHistoryEveryTenSeconds) {
  // The symbol isn't on the terminal yet, so the start can only report it. It is added afterwards,
  // and the add-on has to find it without a restart.
  addon.inputs["Symbols"] = "XAUUSD";
  addon.start();
  EXPECT_EQ(terminal.printed.front(),
            "Velmora Charts: XAUUSD isn't a symbol on this account (check the spelling in Market Watch)");
  Symbol gold = eurusd();
  gold.name = "XAUUSD";
  terminal.symbols.push_back(gold);
  terminal.utc += 1;
  addon.timer();  // the first tick retries
  EXPECT_TRUE(fs::exists(link() / "XAUUSD_M1.csv"));
  EXPECT_FALSE(fs::exists(link() / "XAUUSD_M1.live.csv")) << "no live file on the tick that sent the history";
  terminal.utc += 1;
  addon.timer();
  EXPECT_TRUE(fs::exists(link() / "XAUUSD_M1.live.csv"));
}

TEST_F(Mt5Addon, CandleFilesReadAsTheProgramReadsThem) {
  terminal.serverOffset = 7200;
  // The bars end in the broker's minute of kNow, so a reader that takes the offset off again must
  // arrive at that minute in UTC.
  terminal.symbols = {makeSymbol("EURUSD", kNow + 7200, 50)};
  ASSERT_TRUE(addon.start());
  addon.timer();
  fs::path history = link() / "EURUSD_M1.csv";
  Mt5Header header = readMT5Header(history);
  EXPECT_TRUE(header.ok);
  EXPECT_EQ(header.symbol, "EURUSD");
  EXPECT_EQ(header.timeframe, "M1");
  EXPECT_EQ(header.server, "FOREX.com-Live_7");
  EXPECT_EQ(header.offset, 7200);
  // kNow - kNow % 60 is the start of the current minute, the opening time of the forming bar.
  EXPECT_EQ(lastBarUTC(history, header.offset, 0), kNow - kNow % 60);
  // The zone name stands for the same 7200 s as the header's offset.
  auto bars = readLiveBars(link() / "EURUSD_M1.live.csv", "UTC+02:00");
  ASSERT_TRUE(bars) << bars.error().message;
  ASSERT_EQ(bars->size(), 3u);
  // The third and newest bar; element 0 is its time in UTC seconds.
  EXPECT_EQ((*bars)[2][0], static_cast<double>(kNow - kNow % 60));
}

// ---- Account and book files -----------------------------------------------------------------

TEST_F(Mt5Addon, WritesTheAccountFile) {
  addon.start();
  std::string text = read(link() / link::accountFileName(kLogin));
  EXPECT_NE(text.find("\r\n"), std::string::npos) << "MetaTrader's text mode puts CR before LF";
  auto values = kvParse(text);
  // Takes each line's key, the part before the equals sign, to check the order of the lines as
  // well as their presence; the signature has to come last.
  std::vector<std::string> order;
  for (auto& line : lines(text)) order.push_back(line.substr(0, line.find('=')));
  std::vector<std::string> keys = names(link::kAccountKeys);
  keys.emplace_back(link::kAuthKey);
  EXPECT_EQ(order, keys);
  EXPECT_TRUE(signedWith(kLinkKey, text)) << "the program believes it";
  EXPECT_EQ(values["login"], std::to_string(kLogin));
  // The space stays here, while the candle files' header shows this server with an underscore.
  EXPECT_EQ(values["server"], "FOREX.com-Live 7");
  EXPECT_EQ(values["mode"], "demo");
  EXPECT_EQ(values["balance"], "10000.00");
  EXPECT_EQ(values["trading"], "1");
  EXPECT_EQ(values["at"], std::to_string(kNow));

  terminal.terminalTradeAllowed = false;
  terminal.account.mode = AccountMode::Real;
  // The clock hasn't moved since the start, and the changed switch and mode must still reach the
  // file with this event.
  addon.timer();
  values = kvParse(read(link() / link::accountFileName(kLogin)));
  EXPECT_EQ(values["trading"], "0");
  EXPECT_EQ(values["mode"], "real");
}

// Turns off one switch at a time, each on a terminal and folder of its own. A single one being off
// has to be enough for the account file to say 0.
TEST_F(Mt5Addon, TradesOnlyWithEverySwitchOn) {
  const std::vector<std::function<void(Terminal&)>> switches = {
      [](Terminal& t) { t.terminalTradeAllowed = false; }, [](Terminal& t) { t.programTradeAllowed = false; },
      [](Terminal& t) { t.account.tradeAllowed = false; },
      [](Terminal& t) { t.account.expertAllowed = false; }};
  for (std::size_t i = 0; i < switches.size(); ++i) {
    SCOPED_TRACE(i);
    testing::TempDir folder;
    Terminal fresh(folder.path());
    arrange(fresh);
    switches[i](fresh);
    Addon copy(fresh);
    copy.start();
    EXPECT_EQ(kvParse(read(linkOf(folder.path()) / link::accountFileName(kLogin)))["trading"], "0");
  }
}

TEST_F(Mt5Addon, WritesEveryFileAsUtf8) {
  // The bytes are UTF-8 for two u-umlauts and a euro sign, so two-byte and three-byte characters
  // are both covered.
  terminal.account.name = "J\xC3\xBCrgen M\xC3\xBCller \xE2\x82\xAC";
  terminal.account.company = "Caf\xC3\xA9 Markets";
  addon.start();
  std::string text = read(link() / link::accountFileName(kLogin));
  EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF")) << "no byte-order mark";
  EXPECT_NE(text.find("name=J\xC3\xBCrgen M\xC3\xBCller \xE2\x82\xAC\r\n"), std::string::npos) << text;
  // The journal is checked through the program's reader, as a second file written by the add-on.
  auto journal = readJournal(link() / ("journal_" + std::to_string(kLogin) + ".json"));
  ASSERT_TRUE(journal) << journal.error().message;
  EXPECT_EQ(journal->Company, "Caf\xC3\xA9 Markets");
}

TEST_F(Mt5Addon, WritesNothingOfTheAccountWhileLoggedOut) {
  // Login 0 is the logged-out state. The files below carry the login in their names, so there
  // would be no proper name for them either.
  terminal.account.login = 0;
  addon.start();
  addon.timer();
  auto entries = listDir(link());
  for (const auto& entry : *entries) {
    EXPECT_FALSE(entry.name.starts_with("account_")) << entry.name;
    EXPECT_FALSE(entry.name.starts_with("book_")) << entry.name;
    EXPECT_FALSE(entry.name.starts_with("journal_")) << entry.name;
  }
}

TEST_F(Mt5Addon, WritesTheBookWhenChangedOrEveryFiveSeconds) {
  // A profit of 12.5 and a swap of -0.5 must appear in the book as one profit of 12.
  terminal.positions.push_back({77, 77, "EURUSD", true, kNow, 0.1, 1.1, 1.105, 1.09, 0, 12.5, -0.5, 0, ""});
  terminal.orders.push_back({78, "EURUSD", OrderType::SellLimit, 0.2, 1.2, 0, 0, 0, 0, ""});
  // Sets the clock one second past a multiple of five. The first timer event writes the book as
  // new, the second comes at remainder 2 and leaves it alone, and the third, three seconds later,
  // falls on a multiple of five.
  terminal.utc = kNow - kNow % 5 + 1;
  addon.start();
  addon.timer();
  fs::path book = link() / link::bookFileName(kLogin);
  std::string text = read(book);
  EXPECT_EQ(text.back(), '}') << "no line end";
  auto object = json::parse(text);
  EXPECT_EQ(keysOf(object), names(link::kBookKeys));
  EXPECT_EQ(keysOf(object["positions"][0]), names(link::kBookPositionKeys));
  EXPECT_EQ(keysOf(object["orders"][0]), names(link::kBookOrderKeys));
  EXPECT_EQ(object["orders"][0]["side"], "sell");
  EXPECT_EQ(object["orders"][0]["type"], "limit");
  EXPECT_NE(text.find("\"price\":1.10000,"), std::string::npos) << "prices in the symbol's digits";
  EXPECT_NE(text.find("\"profit\":12.00000000,"), std::string::npos) << "profit plus swap";

  terminal.utc += 1;
  addon.timer();
  EXPECT_EQ(read(book), text) << "unchanged and not on a multiple of 5 s";
  terminal.utc += 3;  // now a multiple of 5
  addon.timer();
  // The trades are still the same, so a different text shows that the book was written again.
  EXPECT_NE(read(book), text);
}

// ---- The journal ----------------------------------------------------------------------------

TEST_F(Mt5Addon, WritesTheJournal) {
  Deal deposit;
  deposit.ticket = 900;
  deposit.type = DealType::Balance;
  // Five days ago on the broker's clock, which is the clock that deal times are in.
  deposit.time = kNow + 10800 - 5 * 86400;
  deposit.profit = 10000;
  // A quote, a tab and a control character: unescaped, any of them would make the file invalid
  // JSON.
  deposit.comment = "Deposit \"first\"\tone\x01";
  terminal.deals.push_back(deposit);
  Deal in;
  in.ticket = 901;
  in.position = 77;
  in.symbol = "EURUSD";
  in.time = kNow + 10800 - 100;
  in.volume = 0.1;
  in.price = 1.1;
  in.commission = -0.7;
  // JSON has no NaN. Written as a bare word it would make the parse below fail, so null is
  // expected in its place.
  in.profit = std::nan("");
  terminal.deals.push_back(in);
  terminal.positions.push_back(
      {77, 77, "EURUSD", true, kNow + 10800 - 100, 0.1, 1.1, 1.105, 0, 0, 50, 0, 0, ""});
  // Of the two deals only the one from 100 s ago lies inside one day; the deposit is five days
  // old.
  addon.inputs["JournalDays"] = "0";  // a one-day window, the member says 0
  addon.start();
  fs::path path = link() / ("journal_" + std::to_string(kLogin) + ".json");
  std::string text = read(path);
  // Unlike the book, the journal ends with a line end.
  ASSERT_TRUE(text.ends_with("}\r\n"));
  auto journal = json::parse(text);
  EXPECT_EQ(keysOf(journal),
            (std::vector<std::string>{"velmoraJournal", "platform", "login", "server", "company", "currency",
                                      "mode", "leverage", "balance", "equity", "offset", "written", "days",
                                      "positions", "deals", "symbols"}));
  EXPECT_EQ(journal["platform"], "mt5");
  EXPECT_EQ(journal["days"], 0);
  EXPECT_EQ(journal["offset"], 10800);
  // The time written is UTC plus the rounded offset: 10800, not the 10740 that the terminal was
  // given.
  EXPECT_EQ(journal["written"], kNow + 10800);
  ASSERT_EQ(journal["deals"].size(), 1u) << "the deposit is outside the one-day window";
  EXPECT_EQ(journal["deals"][0]["commission"], -0.7);
  EXPECT_EQ(journal["positions"][0]["side"], "buy");
  EXPECT_EQ(journal["symbols"]["EURUSD"]["path"], "Forex\\Majors\\EURUSD");
  EXPECT_EQ(terminal.printed.back(), "Velmora Charts: journal updated (1 deals, 1 open positions)");

  addon.inputs["JournalDays"] = "90";
  // Inputs take effect at a start. This one first stops the running copy, then loads a fresh one
  // with the 90-day window, which holds both deals.
  addon.start();
  journal = json::parse(read(path));
  ASSERT_EQ(journal["deals"].size(), 2u);
  EXPECT_EQ(journal["deals"][0]["type"], "balance");
  EXPECT_EQ(journal["deals"][0]["comment"], "Deposit \"first\"\tone\x01")
      << "every control character escaped";
  EXPECT_TRUE(journal["deals"][1]["profit"].is_null()) << "a number that isn't one";
  // The program's own reader has to accept the same file, null profit and escaped characters
  // included.
  auto read = readJournal(path);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->Login, kLogin);
  EXPECT_EQ(read->Positions.size(), 1u);
  EXPECT_EQ(read->Deals.size(), 2u);
}

TEST_F(Mt5Addon, RewritesTheJournalOnADealAndAnUnchangedOneAfterFiveMinutes) {
  addon.start();
  fs::path path = link() / ("journal_" + std::to_string(kLogin) + ".json");
  // With the file gone, its mere return shows a rewrite, and no times need comparing.
  ASSERT_TRUE(fs::remove(path));
  // One second short of the 300 after which an unchanged journal is written again. The deal event
  // makes the add-on look now, but it finds nothing new.
  terminal.utc += 299;
  addon.tradeTransaction();
  addon.timer();
  EXPECT_FALSE(fs::exists(path)) << "unchanged, written under five minutes ago";
  // Now exactly 300 s since the start, and the same two calls write the file.
  terminal.utc += 1;
  addon.tradeTransaction();
  addon.timer();
  EXPECT_TRUE(fs::exists(path));

  Deal deal;
  deal.ticket = 950;
  deal.symbol = "EURUSD";
  deal.time = terminal.brokerNow();
  terminal.deals.push_back(deal);
  terminal.utc += 1;
  // A timer event alone doesn't notice the new deal; only the deal event before the next one makes
  // the add-on look at once.
  addon.timer();
  EXPECT_EQ(json::parse(read(path))["deals"].size(), 0u) << "not before the next half minute";
  addon.tradeTransaction();
  addon.timer();
  EXPECT_EQ(json::parse(read(path))["deals"].size(), 1u) << "at once after a deal";
}

// ---- Orders ---------------------------------------------------------------------------------

TEST_F(Mt5Addon, ChecksEveryOrderBeforeTrading) {
  // One order and the answer expected for it. `order` overrides the default market buy of 0.1
  // EURUSD, `arrange` changes the terminal before the start and may be null, and `ok` and
  // `message` are the values of the results file.
  struct Case {
    std::string name;
    std::map<std::string, std::string> order;
    std::function<void(Terminal&)> arrange;
    std::string ok, message;
  };
  const std::string login = std::to_string(kLogin);
  const std::string kClockBehind(link::answer::kClockBehind), kBadSide(link::answer::kBadSide),
      kBadVolume(link::answer::kBadVolume), kBadPrice(link::answer::kBadPrice);
  // The time limit is 60 s both ways: at 60 an order is placed, at 61 refused. Where an order has
  // two faults, the message shows which check comes first: a clock behind before a wrong account,
  // an unknown type before a bad side. Volumes go to the nearest step of 0.01, so 0.123 gives 0.12
  // and 0.125 gives 0.13, while 0.004 falls below the minimum. Prices go to five digits: 1.0912345
  // becomes 1.09123.
  const std::vector<Case> cases = {
      {"other account, old",
       {{"login", "999"}, {"created", std::to_string(kNow - 61)}},
       nullptr,
       "0",
       "MetaTrader is on account " + login + ", not the one you traded from. Nothing was placed."},
      {"61 s old",
       {{"created", std::to_string(kNow - 61)}},
       nullptr,
       "0",
       "The order was more than 60 seconds old. Nothing was placed."},
      {"no created",
       {{"created", ""}},
       nullptr,
       "0",
       "The order was more than 60 seconds old. Nothing was placed."},
      {"60 s old", {{"created", std::to_string(kNow - 60)}}, nullptr, "1", "Bought 0.10 EURUSD"},
      {"algo trading off",
       {},
       [](Terminal& t) { t.account.expertAllowed = false; },
       "0",
       "Turn on Algo Trading in MetaTrader 5 and allow trading for VelmoraChartsLink."},
      {"unknown symbol", {{"symbol", "EURUSX"}}, nullptr, "0", "EURUSX isn't a symbol on this account."},
      {"volume to step, down", {{"volume", "0.123"}}, nullptr, "1", "Bought 0.12 EURUSD"},
      {"volume to step, half up", {{"volume", "0.125"}, {"side", "sell"}}, nullptr, "1", "Sold 0.13 EURUSD"},
      {"volume too small",
       {{"volume", "0.004"}},
       nullptr,
       "0",
       "Lots must be between 0.01 and 100.00 for EURUSD."},
      {"limit",
       {{"type", "limit"}, {"price", "1.0912345"}},
       nullptr,
       "1",
       "Buy limit 0.10 EURUSD at 1.09123"},
      {"stop",
       {{"type", "stop"}, {"side", "sell"}, {"price", "1.2"}},
       nullptr,
       "1",
       "Sell stop 0.10 EURUSD at 1.20000"},
      {"unknown type", {{"type", "trailing"}, {"side", "short"}}, nullptr, "0", "Unknown order type."},
      {"61 s ahead", {{"created", std::to_string(kNow + 61)}}, nullptr, "0", kClockBehind},
      {"60 s ahead", {{"created", std::to_string(kNow + 60)}}, nullptr, "1", "Bought 0.10 EURUSD"},
      {"other account, ahead",
       {{"login", "999"}, {"created", std::to_string(kNow + 61)}},
       nullptr,
       "0",
       kClockBehind},
      {"side in capitals", {{"side", "Buy"}}, nullptr, "0", kBadSide},
      {"side of a limit order",
       {{"type", "limit"}, {"side", "BUY"}, {"price", "1.09"}},
       nullptr,
       "0",
       kBadSide},
      {"side of a stop order",
       {{"type", "stop"}, {"side", "short"}, {"price", "1.09"}},
       nullptr,
       "0",
       kBadSide},
      {"no side", {{"side", ""}}, nullptr, "0", kBadSide},
      {"volume 0", {{"volume", "0"}}, nullptr, "0", kBadVolume},
      {"volume below 0", {{"volume", "-0.1"}}, nullptr, "0", kBadVolume},
      {"volume not a number", {{"volume", "nan"}}, nullptr, "0", kBadVolume},
      {"volume infinite", {{"volume", "inf"}}, nullptr, "0", kBadVolume},
      {"volume a word", {{"volume", "lots"}}, nullptr, "0", kBadVolume},
      {"stop loss as a word", {{"sl", "1.08 or so"}}, nullptr, "0", kBadPrice},
      {"take profit not a number", {{"tp", "nan"}}, nullptr, "0", kBadPrice},
      {"limit price with an exponent", {{"type", "limit"}, {"price", "1e0"}}, nullptr, "0", kBadPrice},
      {"stop loss of a change as a word",
       {{"type", "modify"}, {"ticket", "31337"}, {"sl", "x"}},
       [](Terminal& t) {
         // The ticket must exist, or the answer would be that it is no longer open and the bad
         // stop loss wouldn't be reached.
         t.positions.push_back({31337, 31337, "EURUSD", true, kNow, 0.1, 1.1, 1.1, 0, 0, 0, 0, 0, ""});
       },
       "0",
       kBadPrice},
      {"flatten needs no side",
       {{"type", "close"}, {"side", "x"}},
       nullptr,
       "0",
       "No open EURUSD positions to close."},
      {"refused", {}, [](Terminal& t) { t.answers = {{kRetNoMoney}}; }, "0", "no money"},
      {"requote", {}, [](Terminal& t) { t.answers = {{kRetRequote}}; }, "0", "requote"},
      {"invalid fill", {}, [](Terminal& t) { t.answers = {{kRetInvalidFill}}; }, "0", "invalid fill"},
      {"invalid price",
       {{"type", "limit"}, {"price", "1.09"}},
       [](Terminal& t) { t.answers = {{kRetInvalidPrice}}; },
       "0",
       "invalid price"},
      {"no changes is no new order",
       {},
       [](Terminal& t) { t.answers = {{kRetNoChanges}}; },
       "0",
       "no changes"},
      {"change without ticket", {{"type", "modify"}}, nullptr, "0", "No ticket."},
      {"gone ticket",
       {{"type", "cancel"}, {"ticket", "31337"}},
       nullptr,
       "0",
       "Ticket 31337 is no longer open."},
      {"flatten nothing", {{"type", "close"}}, nullptr, "0", "No open EURUSD positions to close."},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, so no handled id, result or account file of an earlier case
    // can influence it.
    testing::TempDir folder;
    Terminal fresh(folder.path());
    arrange(fresh);
    if (c.arrange) c.arrange(fresh);
    Addon copy(fresh);
    copy.start();
    std::string id = "0000000" + std::to_string(++n);
    // `created` defaults to kNow, the fresh terminal's time, so an order is 0 s old unless its
    // case says otherwise.
    writeOrder(linkOf(folder.path()), id, c.order, kNow);
    copy.timer();
    fs::path link = linkOf(folder.path());
    auto values = kvParse(read(link / link::kResultsFolder / link::resultFileName(id)));
    EXPECT_EQ(values["id"], id);
    EXPECT_EQ(values["ok"], c.ok);
    EXPECT_EQ(values["message"], c.message);
    // Placed or refused, an answered order must not leave its claimed file behind.
    EXPECT_FALSE(fs::exists(link / link::kOrdersFolder / link::claimedFileName(id)));
  }
}

TEST_F(Mt5Addon, GivesBackAFreshOrderOfAnotherAccount) {
  addon.start();
  // At 59 s the order can still be placed, so a terminal that is logged in to account 999 must
  // find it again: the file gets its name back and no answer is written.
  order("aaaaaaaa-1", {{"login", "999"}, {"created", std::to_string(kNow - 59)}});
  addon.timer();
  EXPECT_TRUE(fs::exists(orders() / "aaaaaaaa-1.txt"));
  EXPECT_FALSE(fs::exists(resultOf("aaaaaaaa-1")));
  EXPECT_TRUE(terminal.requests.empty());
}

TEST_F(Mt5Addon, GivesBackAnotherAccountsOrderOnlyWhileItCouldBePlaced) {
  addon.start();
  // 60 s ahead is the last creation time that counts as fresh, 61 s the first that doesn't. The
  // one goes back for the other account, the other is answered.
  order("aaaaaaaa-2", {{"login", "999"}, {"created", std::to_string(kNow + 60)}});
  order("aaaaaaaa-3", {{"login", "999"}, {"created", std::to_string(kNow + 61)}});
  addon.timer();
  EXPECT_TRUE(fs::exists(orders() / "aaaaaaaa-2.txt"));
  EXPECT_FALSE(fs::exists(orders() / "aaaaaaaa-3.txt")) << "an order from the future never ages out";
  EXPECT_EQ(result("aaaaaaaa-3")["message"], link::answer::kClockBehind);
  EXPECT_TRUE(terminal.requests.empty());
}

TEST_F(Mt5Addon, ReadsNoOrderFileLargerThanAnOrderFileMayBe) {
  addon.start();
  // The largest size allowed, then one byte more.
  for (std::int64_t size : {link::kOrderFileMaxBytes, link::kOrderFileMaxBytes + 1}) {
    SCOPED_TRACE(size);
    std::string id = "ffff" + std::to_string(size);
    fs::path file = orders() / link::orderFileName(id);
    // Padded with a line of blanks to the size, then signed.
    std::string text = orderLines(id, {}, terminal.utc);
    std::size_t signedSize = withSignature(kLinkKey, text).size();
    // Fills up to exactly `size` bytes. If the signed text had 300 bytes and 1000 were wanted, 699
    // blanks and a line end would add the missing 700. Signing again then gives the full size,
    // because the signature line keeps its length.
    text += std::string(static_cast<std::size_t>(size) - signedSize - 1, ' ') + "\n";
    // The signature is valid at both sizes, so only the size can decide.
    writeOrderFile(link(), id, withSignature(kLinkKey, text));
    ASSERT_EQ(fs::file_size(file), static_cast<std::uintmax_t>(size));
    addon.timer();
    bool small = size <= link::kOrderFileMaxBytes;
    EXPECT_EQ(fs::exists(resultOf(id)), small);
    EXPECT_FALSE(fs::exists(orders() / link::claimedFileName(id)));
    // The order that is too large is removed as well, under its own name and its claimed one, and
    // isn't tried again.
    EXPECT_FALSE(fs::exists(file));
    if (!small) {
      EXPECT_EQ(terminal.printed.back(), "Velmora Charts: order " + id + " couldn't be read, not placed");
    }
  }
  // Of the two orders only the one at the limit was traded.
  EXPECT_EQ(terminal.requests.size(), 1u);
}

TEST_F(Mt5Addon, NeverClaimsTemporaryFilesOrAnIdStillClaimed) {
  addon.start();
  order("bbbbbbbb", {});
  // The name still ends in .txt, so a search by ending alone would pick up a file that is only
  // half written.
  fs::rename(orders() / "bbbbbbbb.txt", orders() / "bbbbbbbb.tmp.txt");
  order("cccccccc", {});
  // A claim renames cccccccc.txt to this name. As the name is taken, the claim must fail and leave
  // the order where it is, without replacing the other copy's file.
  ASSERT_TRUE(writeFileAtomic(orders() / "cccccccc.taken", "held by another copy"));
  addon.timer();
  EXPECT_TRUE(fs::exists(orders() / "bbbbbbbb.tmp.txt"));
  EXPECT_TRUE(fs::exists(orders() / "cccccccc.txt"));
  EXPECT_TRUE(terminal.requests.empty());
}

TEST_F(Mt5Addon, TakesNoOrdersWhenNotAskedTo) {
  // The terminal's own switches stay on here, so it is this input alone that leaves the order
  // untouched and makes the account file say 0.
  addon.inputs["TradeFromCharts"] = "false";
  addon.start();
  order("dddddddd", {});
  addon.timer();
  EXPECT_TRUE(fs::exists(orders() / "dddddddd.txt"));
  EXPECT_EQ(kvParse(read(link() / link::accountFileName(kLogin)))["trading"], "0");
}

TEST_F(Mt5Addon, PlacesAMarketOrderWithTheSymbolsFillingMode) {
  // Only immediate-or-cancel is allowed, so the request must not ask for fill-or-kill.
  terminal.symbols[0].fillingModes = 2;
  addon.start();
  order("dddddddd", {{"sl", "1.09"}, {"tp", "1.12"}});
  addon.timer();
  ASSERT_EQ(terminal.requests.size(), 1u);
  const TradeRequest& sent = terminal.requests[0];
  // From here on the request is checked as the terminal received it, with both stops and the
  // add-on's magic number and comment.
  EXPECT_EQ(sent.action, "buy");
  EXPECT_EQ(sent.filling, "ioc");
  EXPECT_EQ(sent.volume, 0.1);
  EXPECT_EQ(sent.price, 1.1052) << "at the ask";
  EXPECT_EQ(sent.sl, 1.09);
  EXPECT_EQ(sent.tp, 1.12);
  EXPECT_EQ(sent.magic, 62062u);
  EXPECT_EQ(sent.comment, "Velmora Charts");
  auto values = result("dddddddd");
  EXPECT_EQ(values["ok"], "1");
  ASSERT_EQ(terminal.positions.size(), 1u);
  // The answer names the position that the trade opened, which lets the program find it in the
  // book later.
  EXPECT_EQ(values["ticket"], std::to_string(terminal.positions.at(0).ticket));
  EXPECT_EQ(values["price"], "1.10520000");
  EXPECT_EQ(terminal.printed.back(), "Velmora Charts: Bought 0.10 EURUSD (done)");
  auto book = json::parse(read(link() / link::bookFileName(kLogin)));
  EXPECT_EQ(book["positions"].size(), 1u) << "the book is rewritten at once after a trade";

  terminal.symbols[0].fillingModes = 1;
  order("eeeeeeee", {{"side", "sell"}});
  // Both orders wait for the same timer event and are handled with this value. With both modes
  // allowed, fill-or-kill is chosen.
  terminal.symbols[0].fillingModes = 3;
  order("ffffffff", {});
  addon.timer();
  EXPECT_EQ(terminal.requests.at(1).filling, "fok");
  EXPECT_EQ(terminal.requests.at(1).price, 1.105) << "a sale at the bid";
  // Neither mode is allowed, which leaves the return filling.
  terminal.symbols[0].fillingModes = 0;
  order("abababab", {});
  addon.timer();
  EXPECT_EQ(terminal.requests.back().filling, "return");
}

TEST_F(Mt5Addon, ChangesAndClosesPositionsAndOrders) {
  terminal.positions.push_back({71, 71, "EURUSD", true, kNow, 0.1, 1.1, 1.1, 1.09, 1.12, 0, 0, 0, ""});
  terminal.positions.push_back({72, 72, "EURUSD", false, kNow, 0.2, 1.1, 1.1, 0, 0, 0, 0, 0, ""});
  terminal.orders.push_back({81, "EURUSD", OrderType::BuyStop, 0.1, 1.2, 0, 0, 0, 0, ""});
  addon.start();
  // The five orders are handled in one timer event, in the order of their ids here: the second
  // repeats the first and meets a position that already has these values.
  order("10000001", {{"type", "modify"}, {"ticket", "71"}, {"sl", "0"}, {"tp", "1.125"}});
  order("10000002", {{"type", "modify"}, {"ticket", "71"}, {"sl", "0"}, {"tp", "1.125"}});
  order("10000003", {{"type", "modify"}, {"ticket", "81"}, {"price", "1.21"}, {"sl", "1.19"}});
  order("10000004", {{"type", "cancel"}, {"ticket", "71"}});
  order("10000005", {{"type", "close"}, {"ticket", "81"}});
  addon.timer();
  EXPECT_EQ(result("10000001")["message"], "EURUSD SL none \xC2\xB7 TP 1.12500") << "UTF-8";
  // A stop loss of 0 takes the old one at 1.09 away.
  EXPECT_EQ(terminal.positions[0].sl, 0);
  EXPECT_EQ(terminal.positions[0].tp, 1.125) << "stop loss and take profit each in its place";
  EXPECT_EQ(result("10000002")["ok"], "1") << "a change that changes nothing counts as done";
  // The server did answer that nothing changed. For a change this counts as success, while a new
  // order with the same answer is refused.
  EXPECT_EQ(terminal.requests.at(1).retcode, kRetNoChanges);
  EXPECT_EQ(result("10000003")["message"], "Order #81 at 1.21000");
  EXPECT_EQ(terminal.orders[0].price, 1.21);
  EXPECT_EQ(terminal.orders[0].sl, 1.19);
  EXPECT_EQ(result("10000004")["message"], "That ticket is a position, not an order.");
  EXPECT_EQ(result("10000005")["message"], "That ticket is an order, not a position.");
  // The first three orders sent one request each. The last two name a ticket of the wrong kind and
  // were refused before any request.
  EXPECT_EQ(terminal.requests.size(), 3u);

  order("10000006", {{"type", "close"}, {"ticket", "72"}});
  addon.timer();
  EXPECT_EQ(result("10000006")["message"], "Closed position #72");
  EXPECT_EQ(result("10000006")["ticket"], "72");
  EXPECT_EQ(terminal.requests.back().action, "close");
  // Closing a sale means buying, hence the ask of 1.1052 and not the bid of 1.105.
  EXPECT_EQ(terminal.requests.back().price, 1.1052) << "a sale is closed at the ask";
  order("10000007", {{"type", "cancel"}, {"ticket", "81"}});
  // Without a ticket, a close takes the symbol's open positions. Only 71 is left by now, which
  // gives the count of 1.
  order("10000008", {{"type", "close"}});
  addon.timer();
  EXPECT_EQ(result("10000007")["message"], "Cancelled order #81");
  EXPECT_EQ(result("10000008")["message"], "Closed 1 EURUSD position(s)");
  EXPECT_TRUE(terminal.positions.empty());
  EXPECT_TRUE(terminal.orders.empty());
}

TEST_F(Mt5Addon, ReportsARefusedChange) {
  terminal.positions.push_back({71, 71, "EURUSD", true, kNow, 0.1, 1.1, 1.1, 1.09, 1.12, 0, 0, 0, ""});
  // The terminal's next answer, a refusal, is set before the change is sent.
  terminal.answers = {{10016}};
  addon.start();
  order("10000009", {{"type", "modify"}, {"ticket", "71"}, {"sl", "1.2"}, {"tp", "1.125"}});
  addon.timer();
  EXPECT_EQ(result("10000009")["ok"], "0");
  // The server's reason reaches the user as it came.
  EXPECT_EQ(result("10000009")["message"], "invalid stops");
  EXPECT_EQ(terminal.printed.back(), "Velmora Charts: change refused (invalid stops)");
}

TEST_F(Mt5Addon, FlatteningCountsRefusals) {
  for (std::uint64_t t : {61, 62, 63})
    terminal.positions.push_back({t, 0, "EURUSD", true, kNow, 0.1, 1, 1, 0, 0, 0, 0, 0, ""});
  terminal.positions.push_back({64, 0, "GBPUSD", true, kNow, 0.1, 1, 1, 0, 0, 0, 0, 0, ""});
  // Answers are used up in the order of the requests, and a request beyond the list succeeds.
  // Position 63 is closed, 62 is refused and 61 is closed without an entry of its own.
  terminal.answers = {{kRetDone}, {kRetMarketClosed}};
  addon.start();
  order("20000001", {{"type", "close"}});
  addon.timer();
  auto values = result("20000001");
  EXPECT_EQ(values["ok"], "0");
  EXPECT_EQ(values["message"], "Closed 2 EURUSD position(s); 1 refused: market closed");
  EXPECT_EQ(terminal.printed.back(), "Velmora Charts: closed 2 EURUSD position(s), 1 refused");
  ASSERT_EQ(terminal.requests.size(), 3u);
  // Going backwards, a closed position that drops out of the list doesn't shift those still to be
  // visited. The GBPUSD position 64 is passed over.
  EXPECT_EQ(terminal.requests[0].ticket, 63u) << "from the last position to the first";
  EXPECT_EQ(terminal.positions.size(), 2u) << "the refused one and the other symbol's";
}

// ---- Handled order ids ------------------------------------------------------------------------

TEST_F(Mt5Addon, NeverPlacesTheSameOrderTwice) {
  addon.start();
  order("abcdef01-0001", {});
  addon.timer();
  ASSERT_EQ(terminal.requests.size(), 1u);
  // Kept as bytes, signature included, to compare the later answers with.
  std::string first = read(resultOf("abcdef01-0001"));

  // The service hands the order out again before the program has collected the answer.
  order("abcdef01-0001", {});
  // The clock moves on, so an answer written anew with a new time or text could differ from the
  // first.
  terminal.utc += 1;
  addon.timer();
  EXPECT_EQ(terminal.requests.size(), 1u);
  EXPECT_EQ(read(resultOf("abcdef01-0001")), first) << "the real answer is kept";
  EXPECT_EQ(terminal.printed.back(),
            "Velmora Charts: order abcdef01-0001 was already handled, not placed again");

  // And again after the answer was collected, by a restarted terminal.
  ASSERT_TRUE(fs::remove(resultOf("abcdef01-0001")));
  // A new terminal on the same folder knows nothing from before but what is on disk, so the
  // handled ids must be kept in files.
  Terminal restarted(dir.path());
  arrange(restarted);
  restarted.utc = terminal.utc + 3600;
  Addon again(restarted);
  again.start();
  // Dated with the restarted terminal's clock. With the old time it would be an hour old and could
  // be refused for its age, which would hide whether the id was remembered.
  writeOrder(link(), "abcdef01-0001", {}, restarted.utc);
  again.timer();
  EXPECT_TRUE(restarted.requests.empty());
  // The results file was deleted, so this text must come from the answer kept with the handled id.
  EXPECT_EQ(read(resultOf("abcdef01-0001")), first) << "the same answer again, never a contradicting one";
  EXPECT_EQ(restarted.printed.back(),
            "Velmora Charts: order abcdef01-0001 was already handled, not placed again");
  EXPECT_FALSE(fs::exists(orders() / "abcdef01-0001.taken"));
}

TEST_F(Mt5Addon, RemembersRefusedOrdersAndForgetsIdsAfterTheKeepTime) {
  terminal.terminalTradeAllowed = false;
  addon.start();
  order("11111111", {});
  addon.timer();
  EXPECT_EQ(result("11111111")["ok"], "0");
  ASSERT_TRUE(fs::remove(resultOf("11111111")));
  // The reason for the refusal is gone. Placing the order now would contradict the answer already
  // given.
  terminal.terminalTradeAllowed = true;
  order("11111111", {});
  addon.timer();
  EXPECT_TRUE(terminal.requests.empty()) << "a refused order stays refused";

  // One second more than the keep time since 11111111 was noted. Its note goes while the next
  // order is handled.
  terminal.utc += link::kHandledKeepSeconds + 1;
  order("22222222", {});
  addon.timer();
  EXPECT_FALSE(fs::exists(link() / link::kHandledFolder / "11111111.txt"));
  std::string noted = read(link() / link::kHandledFolder / "22222222.txt");
  // The answer is kept as written, without the signature that goes with each writing.
  std::string answer = read(resultOf("22222222"));
  // The signature is the last line, so this cuts from it to the end.
  answer.erase(answer.find("auth="));
  EXPECT_EQ(noted, std::to_string(terminal.utc) + "\r\n" + answer) << "the time, then the answer";
}

// An id has to be noted before its order is traded. Without the note a second delivery couldn't be
// recognised and would be placed again, so the add-on refuses and sends no request.
TEST_F(Mt5Addon, RefusesWhenTheIdCannotBeNoted) {
  addon.start();
  // A file where the folder of handled ids belongs: no id can be noted there.
  fs::remove_all(link() / link::kHandledFolder);
  ASSERT_TRUE(writeFileAtomic(link() / link::kHandledFolder, "in the way"));
  order("33333333", {});
  addon.timer();
  EXPECT_TRUE(terminal.requests.empty());
  EXPECT_EQ(result("33333333")["message"], link::answer::kNotNoted);
}

// ---- Signatures -------------------------------------------------------------------------

TEST_F(Mt5Addon, PlacesOnlyOrdersSignedWithThisPCsKey) {
  addon.start();
  // 50 lots lie within the symbol's limits of 0.01 to 100, so the volume can't be the reason for a
  // refusal.
  std::map<std::string, std::string> big = {{"volume", "50"}};
  // Four forgeries: no signature, one made with another key, a text changed after signing, and a
  // correct signature line that stands there twice.
  writeOrderFile(link(), "aaaa0001", orderLines("aaaa0001", big, terminal.utc));
  writeOrderFile(link(), "aaaa0002",
                 withSignature(std::string(64, '0'), orderLines("aaaa0002", big, terminal.utc)));
  std::string changed = withSignature(kLinkKey, orderLines("aaaa0003", {}, terminal.utc));
  // Replaces the ten characters of \"volume=0.1\" and leaves the signature as it was, which then
  // no longer fits the text.
  changed.replace(changed.find("volume=0.1"), 10, "volume=50");
  writeOrderFile(link(), "aaaa0003", changed);
  std::string twice = withSignature(kLinkKey, orderLines("aaaa0004", {}, terminal.utc));
  writeOrderFile(link(), "aaaa0004", twice + twice.substr(twice.find("auth=")));
  addon.timer();
  EXPECT_TRUE(terminal.requests.empty());
  for (const char* id : {"aaaa0001", "aaaa0002", "aaaa0003", "aaaa0004"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(fs::exists(orders() / link::orderFileName(id))) << "deleted";
    EXPECT_FALSE(fs::exists(orders() / link::claimedFileName(id)));
    EXPECT_FALSE(fs::exists(resultOf(id))) << "no answer to a forgery";
    // Searched for among all printed lines, since the four orders are handled in one timer event
    // and only one message can be the last.
    EXPECT_NE(std::find(terminal.printed.begin(), terminal.printed.end(),
                        "Velmora Charts: order " + std::string(id) +
                            " isn't signed by VelmoraCharts.exe on this PC, deleted and not placed"),
              terminal.printed.end());
  }

  // The program's order is placed, with its signature checked over LF or CR LF lines alike.
  order("aaaa0005", {});
  std::string crlf = withSignature(kLinkKey, orderLines("aaaa0006", {{"side", "sell"}}, terminal.utc));
  // After a replacement the line feed stands at at + 1. Searching from at + 2 passes it; searching
  // from at + 1 would find the same one again without end.
  for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2))
    crlf.replace(at, 1, "\r\n");
  writeOrderFile(link(), "aaaa0006", crlf);
  addon.timer();
  // Just the two genuine orders were sent; the forged ones left no request behind.
  ASSERT_EQ(terminal.requests.size(), 2u);
  EXPECT_EQ(result("aaaa0005")["ok"], "1");
  EXPECT_EQ(result("aaaa0006")["ok"], "1");
}

TEST_F(Mt5Addon, SignsItsResultsAndAccountFileAsTheProgramChecksThem) {
  terminal.account.company = "Soci\u00e9t\u00e9 G\u00e9n\u00e9rale";  // UTF-8 bytes are signed
  addon.start();
  order("aaaa0007", {});
  // Refusals need a signed answer as much as trades do, so one order of each kind is checked.
  order("aaaa0008", {{"volume", "500"}});  // refused: above the symbol's maximum
  addon.timer();
  for (const char* id : {"aaaa0007", "aaaa0008"}) {
    std::string text = read(resultOf(id));
    EXPECT_TRUE(signedWith(kLinkKey, text)) << text;
    // The check has to fail with a different key, or the line above would prove little.
    EXPECT_FALSE(signedWith(std::string(64, '0'), text));
  }
  EXPECT_EQ(result("aaaa0008")["ok"], "0");
  std::string account = read(link() / link::accountFileName(kLogin));
  EXPECT_NE(account.find("Soci\u00e9t\u00e9"), std::string::npos);
  EXPECT_TRUE(signedWith(kLinkKey, account)) << account;
}

TEST_F(Mt5Addon, AnswersAgainWhatItCouldNotWrite) {
  bool full = true;  // the disk is full: no results file can be written
  // The lambda holds `full` by reference, so setting it to false further down lets the writes
  // through again. Only names containing \"results\" are refused; the note of the handled id can
  // still be written.
  terminal.refuseWrite = [&](const std::string& name) {
    return full && name.find("results") != std::string::npos;
  };
  addon.start();
  order("44444444", {});
  addon.timer();
  // The trade is made once, although its answer can't be delivered yet.
  EXPECT_EQ(terminal.requests.size(), 1u);
  EXPECT_FALSE(fs::exists(resultOf("44444444")));
  EXPECT_EQ(terminal.printed.back(),
            "Velmora Charts: the answer to order 44444444 couldn't be written yet, trying again");
  terminal.utc += 1;
  // A second failing event: the answer must outlast more than one attempt.
  addon.timer();
  EXPECT_FALSE(fs::exists(resultOf("44444444")));
  full = false;
  terminal.utc += 1;
  addon.timer();
  EXPECT_EQ(result("44444444")["ok"], "1") << "written on the next tick that can";
  EXPECT_EQ(result("44444444")["message"], "Bought 0.10 EURUSD");
  std::string first = read(resultOf("44444444"));

  // Collected, then handed out again: the same answer, nothing placed again.
  ASSERT_TRUE(fs::remove(resultOf("44444444")));
  order("44444444", {});
  addon.timer();
  // The answer kept with the id is the real one, even though its first writing to the results
  // folder failed.
  EXPECT_EQ(read(resultOf("44444444")), first);
  EXPECT_EQ(terminal.requests.size(), 1u);
}

TEST_F(Mt5Addon, AnOrderHandledWhenMetaTraderStoppedIsAnsweredAsMaybePlaced) {
  addon.start();
  // Noted as handled, then MetaTrader stopped before the answer was kept.
  ASSERT_TRUE(writeFileAtomic(link() / link::kHandledFolder / "55555555.txt", std::to_string(kNow) + "\r\n"));
  // The note holds a time but no answer, so the add-on can't know whether the trade went through.
  // It must neither place the order again nor claim that nothing was placed.
  order("55555555", {});
  addon.timer();
  EXPECT_TRUE(terminal.requests.empty());
  EXPECT_EQ(result("55555555")["ok"], "0");
  EXPECT_EQ(result("55555555")["message"],
            "MetaTrader stopped while this order was being handled, so it may have been placed. Look at your "
            "positions before you place it again.");
}

TEST_F(Mt5Addon, AChangeThatNeverReachedTheServerIsNotDone) {
  terminal.positions.push_back({71, 71, "EURUSD", true, kNow, 0.1, 1.1, 1.1, 1.09, 1.12, 0, 0, 0, ""});
  terminal.positions.push_back({72, 72, "EURUSD", true, kNow, 0.1, 1.1, 1.1, 0, 0, 0, 0, 0, ""});
  terminal.positions.push_back({73, 73, "EURUSD", true, kNow, 0.1, 1.1, 1.1, 0, 0, 0, 0, 0, ""});
  // A successful change, then a close the trade class gives up on (the position went a
  // moment ago), then a flatten whose second close does the same.
  terminal.answers = {{}, {0, -1, false}, {}, {0, -1, false}};
  // The four answers go to the change of 71, the close of 71, the flatten's close of 73 and its
  // close of 72, as it runs from last to first. Its third close, of 71, is beyond the list and
  // succeeds: two closed, one refused.
  addon.start();
  order("66666661", {{"type", "modify"}, {"ticket", "71"}, {"sl", "1.08"}, {"tp", "1.12"}});
  addon.timer();
  EXPECT_EQ(result("66666661")["ok"], "1");
  order("66666662", {{"type", "close"}, {"ticket", "71"}});
  addon.timer();
  // The change before it succeeded. A close that sent nothing must not take over that earlier
  // result.
  EXPECT_EQ(result("66666662")["ok"], "0") << "not the last request's done";
  EXPECT_EQ(result("66666662")["message"], "Ticket 71 is no longer open.");
  order("66666663", {{"type", "close"}});
  addon.timer();
  EXPECT_EQ(result("66666663")["message"],
            "Closed 2 EURUSD position(s); 1 refused: position #72 is no longer open");
}

TEST_F(Mt5Addon, APartialFillSaysWhatWasFilled) {
  // The first fill is 0.04 of the 0.1 asked for and must be told as a part. The second reports a
  // partial fill too, but of the full 0.1, so the message reads like a complete one.
  terminal.answers = {{kRetDonePartial, 0.04}, {kRetDonePartial, 0.1}};
  addon.start();
  order("77777771", {});
  addon.timer();
  EXPECT_EQ(result("77777771")["ok"], "1");
  EXPECT_EQ(result("77777771")["message"], "Bought 0.04 of 0.10 EURUSD");
  EXPECT_EQ(terminal.positions.at(0).volume, 0.04);
  order("77777772", {{"side", "sell"}});
  addon.timer();
  EXPECT_EQ(result("77777772")["message"], "Sold 0.10 EURUSD") << "all of it";
}

TEST_F(Mt5Addon, TakesPricesToTheSymbolsTick) {
  // Two digits but a tick of 0.25, so rounding to the digits alone would leave prices that the
  // symbol doesn't have.
  Symbol index = makeSymbol("US500", terminal.brokerNow(), 20, 2, 5000);
  index.tickSize = 0.25;
  terminal.symbols.push_back(index);
  addon.start();
  order("88888881",
        {{"symbol", "US500"}, {"type", "limit"}, {"price", "4990.37"}, {"sl", "4980.1"}, {"tp", "5010.9"}});
  terminal.positions.push_back({91, 91, "US500", true, kNow, 1, 5000, 5000, 0, 0, 0, 0, 0, ""});
  order("88888882", {{"type", "modify"}, {"ticket", "91"}, {"sl", "4990.13"}, {"tp", "5020.4"}});
  addon.timer();
  EXPECT_EQ(result("88888881")["message"], "Buy limit 0.10 US500 at 4990.25");
  ASSERT_EQ(terminal.requests.size(), 2u);
  // 4990.37 lies 0.12 above 4990.25 and 0.13 below 4990.50, so the lower tick is nearer. In the
  // same way 4980.1 goes down to 4980.0 and 5010.9 up to 5011.0.
  EXPECT_EQ(terminal.requests[0].price, 4990.25);
  EXPECT_EQ(terminal.requests[0].sl, 4980.0);
  EXPECT_EQ(terminal.requests[0].tp, 5011.0);
  // Changes are rounded as new orders are: 4990.13 is 0.12 from 4990.25 and 0.13 from 4990.00, and
  // 5020.4 is nearest to 5020.50.
  EXPECT_EQ(result("88888882")["message"], "US500 SL 4990.25 \xC2\xB7 TP 5020.50");
}

TEST_F(Mt5Addon, TakesOrdersEverySecondWhateverLiveSecondsSays) {
  addon.inputs["LiveSeconds"] = "60";
  addon.start();
  EXPECT_EQ(addon.timerSeconds(), 1);
  fs::path live = link() / "EURUSD_M1.live.csv";
  auto tick = [&] {
    // Moves the clock by the timer's own interval, as a terminal would between two events.
    terminal.utc += addon.timerSeconds();
    addon.timer();
  };
  tick();
  EXPECT_TRUE(fs::exists(live));
  ASSERT_TRUE(fs::remove(live));
  // Made a second ago. If the timer followed LiveSeconds, the order would be 61 s old at the next
  // event and be refused.
  order("99999991", {{"created", std::to_string(terminal.utc - 1)}});
  tick();
  EXPECT_EQ(result("99999991")["ok"], "1") << result("99999991")["message"];
  EXPECT_EQ(kvParse(read(link() / link::accountFileName(kLogin)))["at"], std::to_string(terminal.utc));
  // The first tick wrote the live file and the second handled the order. These 58 end 59 s after
  // the first; the one that follows makes it 60.
  for (int i = 0; i < 58; ++i) tick();
  EXPECT_FALSE(fs::exists(live)) << "live candles every 60 s only";
  tick();
  EXPECT_TRUE(fs::exists(live));
}

TEST_F(Mt5Addon, WritesAValidBookWhateverTheTerminalGives) {
  terminal.positions.push_back(
      {77, 77, "EURUSD", true, kNow, 0.1, 1.1, 1.105, 1.09, 0, std::nan(""), 0, 0, "a\x02"});
  addon.start();
  addon.timer();
  // With exceptions turned off, a broken file gives a discarded value, which the next line reports
  // as a plain failure.
  auto book = json::parse(read(link() / link::bookFileName(kLogin)), nullptr, false);
  ASSERT_FALSE(book.is_discarded());
  EXPECT_TRUE(book["positions"][0]["profit"].is_null());
}

TEST_F(Mt5Addon, TwoCopiesHandleEachOrderOnce) {
  constexpr int kOrders = 40;
  addon.inputs["SendJournal"] = "false";
  // Both copies run on one terminal and one link folder, so both see the same orders.
  Addon second(terminal);
  second.inputs = addon.inputs;
  addon.start();
  second.start();
  // Ids of eight hex digits, so 10 becomes 0000000a. The orders are in place before either timer
  // runs.
  for (int i = 0; i < kOrders; ++i) order(fmt::format("{:08x}", i), {});
  std::thread other([&] { second.timer(); });
  addon.timer();
  // Both copies must be done before the requests are counted.
  other.join();
  // Each order can be claimed by one copy only, as the rename succeeds once. An order handled
  // twice would give more than 40 requests, a lost one fewer than 40 results.
  EXPECT_EQ(terminal.requests.size(), static_cast<std::size_t>(kOrders));
  EXPECT_EQ(listDir(link() / link::kResultsFolder)->size(), static_cast<std::size_t>(kOrders));
}

}  // namespace
}  // namespace vc::mqlrt
