/*
 * Runs TerminalSim, a simulated MetaTrader terminal with its add-on, against a temporary folder
 * and checks the files, printed lines and trade requests it leaves. A test sets the clock,
 * account, symbols and inputs first, then calls start(), which writes the first files, and timer()
 * for each later tick. Orders go in as text files in the orders folder; a tick claims them,
 * records what it trades in sim.requests and answers in the results folder. Time moves only when a
 * test changes utcNow, so age limits and rewrite intervals can be hit to the second.
 */
#include "testing/terminal_sim.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "link/order_files.h"
#include "platform/fs.h"
#include "sync/kv_file.h"
#include "testing/run_program.h"

namespace vc::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// This moment is 40 s past a full minute, so bar times made from it have to be cut back to the
// minute.
constexpr std::int64_t kNow = 1768000000;  // 2026-01-09 23:06:40 UTC
constexpr std::int64_t kLogin = 5012345;

// A file that isn't there reads as a marker text, so a comparison fails with a readable message
// instead of dereferencing an empty optional.
std::string read(const fs::path& path) {
  return readFile(path).value_or("<missing>");
}

// The json alias is ordered_json, which keeps members in the order of the text. With plain json
// the keys would come back sorted, and the checks of key order would mean nothing.
std::vector<std::string> keysOf(const json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

template <std::size_t N>
std::vector<std::string> names(const std::array<std::string_view, N>& keys) {
  // The iterator pair selects the vector's range constructor, which builds each string explicitly;
  // a string_view doesn't convert to std::string implicitly.
  return {keys.begin(), keys.end()};
}

// Splits at CR LF and drops the line ends. A bare LF doesn't split, and text after the last CR LF
// fails the check below, so "a\r\nb" returns only "a" and ends with from 3 against a size of 4.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
    out.push_back(text.substr(from, at - from));
  EXPECT_EQ(from, text.size()) << "every line ends with CR LF";
  return out;
}

// An order file as the program writes it: the given values over a market buy of 0.1 EURUSD
// made now for kLogin.
void writeOrder(const fs::path& orders, const std::string& id,
                const std::map<std::string, std::string>& values, std::int64_t now) {
  // Ticket "0" and the empty prices stand for values not given. A test names just the fields it is
  // about, and the rest stays a valid order.
  std::map<std::string, std::string> all = {{"ticket", "0"},      {"login", std::to_string(kLogin)},
                                            {"symbol", "EURUSD"}, {"side", "buy"},
                                            {"type", "market"},   {"volume", "0.1"},
                                            {"price", ""},        {"sl", ""},
                                            {"tp", ""},           {"created", std::to_string(now)}};
  // The test's values win over the defaults, including "created" and "login".
  for (auto& [key, value] : values) all[key] = value;
  std::string text = "id=" + id + "\n";
  // Lines follow the order of kOrderKeys, with the id already written first. A key in `values`
  // that isn't in kOrderKeys is dropped without a message, so a misspelt key leaves the default in
  // force.
  for (auto key : link::kOrderKeys)
    if (key != link::orderKey::kId) text += std::string(key) + "=" + all[std::string(key)] + "\n";
  // In a helper, ASSERT_TRUE returns from the helper alone; the calling test is marked failed but
  // runs on.
  ASSERT_TRUE(makeDirs(orders));
  ASSERT_TRUE(writeFileAtomic(orders / link::orderFileName(id), text));
}

// EURUSD with 20 one-minute bars, the newest holding the broker's current minute. Opens rise by
// 0.0001 a bar and tick volumes run from 40 to 59, so a row in a file can be traced back to its
// bar.
SimSymbol eurusd() {
  SimSymbol s;
  s.name = "EURUSD";
  s.path = "Forex\\Majors\\EURUSD";
  s.bid = 1.10500;
  s.ask = 1.10520;
  for (int i = 0; i < 20; ++i) {
    // Bar times are on the broker's clock, three hours ahead of kNow. The last bar, i = 19, starts
    // from 02:06:40 and is cut back to 02:06:00 by t % 60 below.
    std::int64_t t = kNow + 10800 - 60 * (19 - i);
    s.bars.push_back(
        {t - t % 60, 1.1 + i * 0.0001, 1.1002 + i * 0.0001, 1.0999, 1.1001 + i * 0.0001, 40 + i, 0, 3});
  }
  return s;
}

// The common starting point: account kLogin with EURUSD as its one symbol, at kNow. The
// constructor doesn't call start(), so a test can still change inputs, positions or permissions
// that the first files should reflect.
class TerminalSimTest : public ::testing::Test {
 protected:
  TerminalSimTest() : sim(dir.path()) {
    sim.utcNow = kNow;
    // One minute short of three hours. The files are expected to say 10800, which shows that the
    // measured offset is rounded.
    sim.serverOffset = 10740;
    sim.account.login = kLogin;
    // The space matters: the header of the bar files shows it as an underscore, while the account
    // file keeps it.
    sim.account.server = "FOREX.com-Live 7";
    sim.symbols.push_back(eurusd());
  }

  // This method doesn't hide the namespace of the same name, because a name before :: is looked up
  // only among namespaces, types and templates.
  fs::path link() const { return fs::path(dir.path()); }
  fs::path orders() const { return link() / link::kOrdersFolder; }
  fs::path resultOf(const std::string& id) const {
    return link() / link::kResultsFolder / link::resultFileName(id);
  }

  // Stamps the order with the simulated time, so it counts as new unless the test gives its own
  // "created".
  void order(const std::string& id, const std::map<std::string, std::string>& values) {
    writeOrder(orders(), id, values, sim.utcNow);
  }

  std::map<std::string, std::string> result(const std::string& id) { return kvParse(read(resultOf(id))); }

  // Must stay declared before `sim`: members are built in this order, and the sim takes its folder
  // from `dir`. Destruction runs the other way, so the folder outlives the sim.
  TempDir dir;
  TerminalSim sim;
};

TEST_F(TerminalSimTest, WritesHistoryAndLiveFilesAsTheAddOn) {
  // Below the smallest history, so 10 bars are sent. With the two header lines that makes the 12
  // lines expected below.
  sim.inputs.historyBars = 5;
  ASSERT_TRUE(sim.start());
  auto history = lines(read(link() / "EURUSD_M1.csv"));
  ASSERT_EQ(history.size(), 12u) << "a history of at least 10 bars";
  EXPECT_EQ(history[0],
            "# VelmoraChartsLink 1 symbol=EURUSD timeframe=M1 server=FOREX.com-Live_7 offset=10800");
  EXPECT_EQ(history[1], "time,open,high,low,close,tickvol,vol,spread");
  EXPECT_EQ(history[11], "2026.01.10 02:06,1.10190,1.10210,1.09990,1.10200,59,0,3");
  EXPECT_EQ(sim.printed.at(0), "Velmora Charts: sent 10 M1 bars of EURUSD");
  // start() sends the history alone; the live file first appears on a timer tick.
  EXPECT_FALSE(fs::exists(link() / "EURUSD_M1.live.csv"));

  sim.timer();
  auto live = lines(read(link() / "EURUSD_M1.live.csv"));
  ASSERT_EQ(live.size(), 5u);
  EXPECT_EQ(live[0], history[0]);
  EXPECT_EQ(live[4], history[11]);
  auto entries = listDir(link());
  // Files are written under a temporary name and then renamed; a name with ".tmp" left over would
  // mean that a write wasn't finished.
  for (const auto& entry : *entries) EXPECT_EQ(entry.name.find(".tmp"), std::string::npos) << entry.name;
}

TEST(SimSymbol, EndsWithTheFormingBarOnTheBrokersClock) {
  TempDir dir;
  TerminalSim sim(dir.path());
  sim.account.login = kLogin;
  sim.serverOffset = 7200;
  // simSymbol takes the time on the broker's clock, hence the added offset; with plain UTC the
  // last bar would be two hours behind.
  sim.symbols.push_back(simSymbol("GBPUSD", sim.utcNow + sim.serverOffset, 30));
  sim.inputs.symbols = "GBPUSD";
  ASSERT_TRUE(sim.start());
  auto rows = lines(*readFile(fs::path(dir.path()) / "GBPUSD_M1.csv"));
  // 30 bars and two header lines.
  ASSERT_EQ(rows.size(), 32u);
  // The first 16 characters of a row are its time to the minute, as in "2026.01.10 02:06".
  EXPECT_EQ(rows.back().substr(0, 16), brokerMinute(sim.utcNow + 7200));
  // Row 2 is the oldest bar, the first after the header lines. Its time is cut off, since it
  // depends on the sim's default clock.
  EXPECT_EQ(rows[2].substr(16), ",1.10000,1.10003,1.09998,1.10001,20,0,2");
}

TEST_F(TerminalSimTest, ReadsTheSymbolListAsTyped) {
  struct Case {
    std::string input;
    std::vector<std::string> symbols;
  };
  // Empty input falls back to EURUSD, but input of separators alone gives no symbol, and then
  // start() must return false. The space after a comma isn't part of the name.
  const Case cases[] = {{"", {"EURUSD"}}, {"EURUSD, XAUUSD", {"EURUSD", "XAUUSD"}}, {" , ", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    TerminalSim fresh(link());
    fresh.inputs.symbols = c.input;
    EXPECT_EQ(fresh.start(), !c.symbols.empty());
    EXPECT_EQ(fresh.symbolList(), c.symbols);
  }
  // The account has no XAUUSD, yet the chart comment names it, because the comment follows the
  // typed list and not what was found.
  sim.inputs.symbols = "EURUSD, XAUUSD";
  sim.start();
  EXPECT_EQ(
      sim.comment,
      "Velmora Charts: sending EURUSD, XAUUSD M1 and this account's trades (keep VelmoraCharts.exe open)");
}

TEST_F(TerminalSimTest, RetriesAMissingHistoryEveryTenSeconds) {
  sim.inputs.symbols = "XAUUSD";
  sim.start();
  EXPECT_EQ(sim.printed.front(),
            "Velmora Charts: XAUUSD isn't a symbol on this account (check the spelling in Market Watch)");
  // The symbol turns up after start() has failed to find it, as if it had been added to the
  // account while the add-on was running.
  SimSymbol gold = eurusd();
  gold.name = "XAUUSD";
  sim.symbols.push_back(gold);
  sim.utcNow += 1;
  sim.timer();  // the first tick retries
  EXPECT_TRUE(fs::exists(link() / "XAUUSD_M1.csv"));
  EXPECT_FALSE(fs::exists(link() / "XAUUSD_M1.live.csv")) << "no live file on the tick that sent the history";
  // With the history in place, the next tick goes on to the live file.
  sim.utcNow += 1;
  sim.timer();
  EXPECT_TRUE(fs::exists(link() / "XAUUSD_M1.live.csv"));
}

TEST_F(TerminalSimTest, WritesTheAccountFile) {
  sim.start();
  std::string text = read(link() / link::accountFileName(kLogin));
  EXPECT_NE(text.find("\r\n"), std::string::npos) << "MetaTrader's text mode puts CR before LF";
  auto values = kvParse(text);
  std::vector<std::string> order;
  // Takes the part before '=' from the raw lines, because the parsed map is sorted by key and
  // can't show the order in the file.
  for (auto& line : lines(text)) order.push_back(line.substr(0, line.find('=')));
  EXPECT_EQ(order, names(link::kAccountKeys));
  EXPECT_EQ(values["server"], "FOREX.com-Live 7");
  EXPECT_EQ(values["mode"], "demo");
  EXPECT_EQ(values["balance"], "10000.00");
  EXPECT_EQ(values["trading"], "1");
  EXPECT_EQ(values["at"], std::to_string(kNow));

  // One switched-off permission is enough for trading=0. The clock stands still here, so the tick
  // must rewrite the file without waiting for a later second.
  sim.permissions.terminal = false;
  // A mode that isn't recognised is written as "real", so an unknown account is never shown as a
  // demo one.
  sim.account.mode = "something else";
  sim.timer();
  values = kvParse(read(link() / link::accountFileName(kLogin)));
  EXPECT_EQ(values["trading"], "0");
  EXPECT_EQ(values["mode"], "real");
}

TEST(TerminalSimText, WritesEveryFileInItsEncoding) {
  struct Case {
    SimEncoding encoding;
    std::string name;  // the account holder's name line as written
  };
  // The two UTF-8 cases have the same bytes and differ in the mark at the start of the file. In
  // Ansi each \xFC is one byte, and the euro sign becomes '?'. When changing the name, note that a
  // hex escape runs on through hex digits: it ends here because r and l aren't any.
  const Case cases[] = {
      {SimEncoding::Utf8, "name=J\xC3\xBCrgen M\xC3\xBCller \xE2\x82\xAC\r\n"},
      {SimEncoding::Utf8WithMark, "name=J\xC3\xBCrgen M\xC3\xBCller \xE2\x82\xAC\r\n"},
      {SimEncoding::Ansi, "name=J\xFCrgen M\xFCller ?\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.encoding));
    TempDir folder;
    TerminalSim sim(folder.path());
    sim.encoding = c.encoding;
    sim.account.login = kLogin;
    sim.account.name = "J\xC3\xBCrgen M\xC3\xBCller \xE2\x82\xAC";
    // Called directly, without start(), so the account file is the only thing this case asks for.
    sim.writeAccountStatus();
    std::string text = read(fs::path(folder.path()) / link::accountFileName(kLogin));
    EXPECT_EQ(text.starts_with("\xEF\xBB\xBF"), c.encoding == SimEncoding::Utf8WithMark);
    EXPECT_NE(text.find(c.name), std::string::npos) << text;
  }
}

TEST_F(TerminalSimTest, WritesNothingOfTheAccountWhileLoggedOut) {
  // Login 0 means that no account is logged in. Bar files may still be written, so the loop looks
  // at name prefixes and doesn't expect an empty folder.
  sim.account.login = 0;
  sim.start();
  sim.timer();
  auto entries = listDir(link());
  for (const auto& entry : *entries) {
    EXPECT_FALSE(entry.name.starts_with("account_")) << entry.name;
    EXPECT_FALSE(entry.name.starts_with("book_")) << entry.name;
    EXPECT_FALSE(entry.name.starts_with("journal_")) << entry.name;
  }
}

TEST_F(TerminalSimTest, WritesTheBookWhenChangedOrEveryFiveSeconds) {
  // Profit 12.5 and swap -0.5 must appear in the book as the single value 12.00000000.
  sim.positions.push_back({77, 77, "EURUSD", "buy", kNow, 0.1, 1.1, 1.105, 1.09, 0, 12.5, -0.5, 0, ""});
  sim.pending.push_back({78, "EURUSD", "sell", "limit", 0.2, 1.2, 0, 0, 0, ""});
  // One second past a multiple of 5, so the first book is written because it is new and not
  // because the interval is due.
  sim.utcNow = kNow - kNow % 5 + 1;
  sim.start();
  sim.timer();
  fs::path book = link() / link::bookFileName(kLogin);
  std::string text = read(book);
  EXPECT_EQ(text.back(), '}') << "no line end";
  // ordered_json keeps the members as written, so the key checks below cover their order as well
  // as their names.
  auto object = json::parse(text);
  EXPECT_EQ(keysOf(object), names(link::kBookKeys));
  EXPECT_EQ(keysOf(object["positions"][0]), names(link::kBookPositionKeys));
  EXPECT_EQ(keysOf(object["orders"][0]), names(link::kBookOrderKeys));
  EXPECT_NE(text.find("\"price\":1.10000,"), std::string::npos) << "prices in the symbol's digits";
  EXPECT_NE(text.find("\"profit\":12.00000000,"), std::string::npos) << "profit plus swap";

  sim.utcNow += 1;
  sim.timer();
  EXPECT_EQ(read(book), text) << "unchanged and not on a multiple of 5 s";
  sim.utcNow += 3;  // now a multiple of 5
  sim.timer();
  // Positions and orders are the same as before; the text differs because the book also holds
  // something that moves with the clock.
  EXPECT_NE(read(book), text);
}

TEST_F(TerminalSimTest, WritesTheMt5Journal) {
  // Deal times are on the broker's clock. This one is five days old, outside a one-day window but
  // inside one of 90 days, and its comment holds quotes and a tab to test the escaping.
  sim.deals.push_back({900, 0, "", "balance", "", "client", kNow + 10800 - 5 * 86400, 0, 0, 0, 0, 10000, 0, 0,
                       0, 0, "Deposit \"first\"\tone"});
  sim.deals.push_back(
      {901, 77, "EURUSD", "buy", "in", "client", kNow + 10800 - 100, 0.1, 1.1, 0, 0, 0, -0.7, 0, 0, 0, ""});
  sim.positions.push_back({77, 77, "EURUSD", "buy", kNow + 10800 - 100, 0.1, 1.1, 1.105, 0, 0, 50, 0, 0, ""});
  sim.inputs.journalDays = 0;  // a one-day window, the member says 0
  sim.start();
  // start() alone has written the journal; no tick was needed.
  std::string text = read(link() / ("journal_" + std::to_string(kLogin) + ".json"));
  ASSERT_TRUE(text.ends_with("}\r\n"));
  auto journal = json::parse(text);
  EXPECT_EQ(keysOf(journal),
            (std::vector<std::string>{"velmoraJournal", "platform", "login", "server", "company", "currency",
                                      "mode", "leverage", "balance", "equity", "offset", "written", "days",
                                      "positions", "deals", "symbols"}));
  EXPECT_EQ(journal["days"], 0);
  EXPECT_EQ(journal["offset"], 10800);
  // The time of writing is on the broker's clock too, with the rounded offset and not the 10740
  // set in the fixture.
  EXPECT_EQ(journal["written"], kNow + 10800);
  ASSERT_EQ(journal["deals"].size(), 1u) << "the deposit is outside the one-day window";
  EXPECT_EQ(journal["symbols"]["EURUSD"]["path"], "Forex\\Majors\\EURUSD");
  EXPECT_EQ(sim.printed.back(), "Velmora Charts: journal updated (1 deals, 1 open positions)");

  sim.inputs.journalDays = 90;
  // Reports a deal so that the next tick builds the journal again, now with the 90-day window.
  sim.dealAdded();
  sim.timer();
  journal = json::parse(read(link() / ("journal_" + std::to_string(kLogin) + ".json")));
  ASSERT_EQ(journal["deals"].size(), 2u);
  // The quotes survive the round trip, while the tab comes back as a space.
  EXPECT_EQ(journal["deals"][0]["comment"], "Deposit \"first\" one") << "the add-on's quoting, read back";
}

TEST_F(TerminalSimTest, RewritesAnUnchangedJournalAfterFiveMinutes) {
  sim.start();
  fs::path path = link() / ("journal_" + std::to_string(kLogin) + ".json");
  // With the file gone, its return is proof of a rewrite; comparing contents couldn't tell an
  // unchanged journal from one written again.
  ASSERT_TRUE(fs::remove(path));
  // The limit is tested on both sides, counted from the journal that start() wrote: at 299 s an
  // unchanged journal is skipped, at 300 s it is written although no deal is new.
  sim.utcNow += 299;
  sim.dealAdded();
  sim.timer();
  EXPECT_FALSE(fs::exists(path));
  sim.utcNow += 1;
  sim.dealAdded();
  sim.timer();
  EXPECT_TRUE(fs::exists(path));
}

TEST(TerminalSimMt4, WritesOrdersOpenFirstWithoutPendingOnes) {
  TempDir dir;
  TerminalSim sim(dir.path(), SimPlatform::Mt4);
  sim.utcNow = kNow;
  sim.account.login = 42;
  sim.serverOffset = 7100;
  sim.symbols.push_back(eurusd());
  // Row 4 must come first because it is still open, then the closed rows 1 and 2 in their given
  // order. Rows 3 and 5, with types 3 and 2, must be left out whether closed or open.
  sim.mt4Orders = {{1, "", 6, true, kNow, kNow, 0, 0, 0, 0, 0, 500, 0, 0, 0, "deposit"},
                   {2, "EURUSD", 0, true, kNow, kNow + 60, 0.1, 1.1, 1.2, 0, 0, 10, 0, 0, 0, "[tp]"},
                   {3, "EURUSD", 3, true, kNow, kNow, 0.1, 1.3, 0, 0, 0, 0, 0, 0, 0, "cancelled"},
                   {4, "EURUSD", 1, false, kNow, 0, 0.2, 1.1, 1.1, 0, 0, -3, 0, 0, 0, ""},
                   {5, "EURUSD", 2, false, kNow, 0, 0.2, 1.0, 0, 0, 0, 0, 0, 0, 0, ""}};
  // Has to run before the offset is set to 0: the 7100 measured here, rounded to 7200, is what the
  // journal must show.
  sim.priceArrived();
  sim.serverOffset = 0;  // MetaTrader 4 keeps the offset measured on the last price
  ASSERT_TRUE(sim.start());
  auto journal = json::parse(*readFile(fs::path(dir.path()) / "journal_42.json"));
  EXPECT_EQ(journal["platform"], "mt4");
  EXPECT_EQ(journal["offset"], 7200);
  EXPECT_FALSE(journal.contains("days"));
  std::vector<std::int64_t> tickets;
  for (auto& row : journal["orders"]) tickets.push_back(row["ticket"]);
  EXPECT_EQ(tickets, (std::vector<std::int64_t>{4, 1, 2}));
  // The deposit has no symbol and keeps an empty one, so its row has the same members as a trade.
  EXPECT_EQ(journal["orders"][1]["symbol"], "");
  EXPECT_EQ(sim.printed.back(), "Velmora Charts: journal updated (3 trades)");
  EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "account_42.txt")) << "MetaTrader 4 writes no account file";
}

// ---- Orders ----------------------------------------------------------------------------

TEST_F(TerminalSimTest, ChecksEveryOrderBeforeTrading) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> order;
    std::function<void(TerminalSim&)> arrange;
    std::string ok, message;
  };
  const std::string login = std::to_string(kLogin);
  const std::string kClockBehind(link::answer::kClockBehind), kBadSide(link::answer::kBadSide),
      kBadVolume(link::answer::kBadVolume);
  // Some cases break two rules at once to fix the order of the checks. A time too far ahead is
  // reported before a wrong account, a wrong account before an old order, and an unknown type
  // before a bad side. Both time limits include their end: 60 s passes and 61 s doesn't, in either
  // direction. Volumes round to the nearest step before the range check, so 0.123 becomes 0.12,
  // 0.125 becomes 0.13, and 0.004 falls below the smallest lot.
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
       [](TerminalSim& s) { s.permissions.expert = false; },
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
      {"flatten needs no side",
       {{"type", "close"}, {"side", "x"}},
       nullptr,
       "0",
       "No open EURUSD positions to close."},
      {"refused", {}, [](TerminalSim& s) { s.retcodes = {kRetNoMoney}; }, "0", "no money"},
      {"no changes is no new order",
       {},
       [](TerminalSim& s) { s.retcodes = {kRetNoChanges}; },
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
    // A new folder and sim for each case, so no handled id, position or queued return code carries
    // over to the next.
    TempDir folder;
    TerminalSim fresh(folder.path());
    fresh.utcNow = kNow;
    fresh.account.login = kLogin;
    fresh.symbols.push_back(eurusd());
    // Runs before start(), so changed permissions and return codes are in force from the
    // beginning.
    if (c.arrange) c.arrange(fresh);
    fresh.start();
    // The counter makes the id unique and doesn't keep its length: 1 gives 00000001 and 12 gives
    // 000000012.
    std::string id = "0000000" + std::to_string(++n);
    writeOrder(fs::path(folder.path()) / "orders", id, c.order, kNow);
    fresh.timer();
    auto values = kvParse(*readFile(fs::path(folder.path()) / "results" / link::resultFileName(id)));
    EXPECT_EQ(values["id"], id);
    EXPECT_EQ(values["ok"], c.ok);
    EXPECT_EQ(values["message"], c.message);
    // Refused or placed, an answered order must not leave its claimed file behind, since that name
    // would block the id.
    EXPECT_FALSE(fs::exists(fs::path(folder.path()) / "orders" / link::claimedFileName(id)));
  }
}

TEST_F(TerminalSimTest, GivesBackAFreshOrderOfAnotherAccount) {
  sim.start();
  // At 59 s the order could still be placed by a terminal on account 999. It must be back under
  // its own name without an answer, because an answer would settle it.
  order("aaaaaaaa-1", {{"login", "999"}, {"created", std::to_string(kNow - 59)}});
  sim.timer();
  EXPECT_TRUE(fs::exists(orders() / "aaaaaaaa-1.txt"));
  EXPECT_FALSE(fs::exists(resultOf("aaaaaaaa-1")));
  EXPECT_TRUE(sim.requests.empty());
}

TEST_F(TerminalSimTest, GivesBackAnotherAccountsOrderOnlyWhileItCouldBePlaced) {
  sim.start();
  // 60 s ahead is the last time that is still given back. One second more is refused with an
  // answer, so the file doesn't go round forever.
  order("aaaaaaaa-2", {{"login", "999"}, {"created", std::to_string(kNow + 60)}});
  order("aaaaaaaa-3", {{"login", "999"}, {"created", std::to_string(kNow + 61)}});
  sim.timer();
  EXPECT_TRUE(fs::exists(orders() / "aaaaaaaa-2.txt"));
  EXPECT_FALSE(fs::exists(orders() / "aaaaaaaa-3.txt")) << "an order from the future never ages out";
  EXPECT_EQ(result("aaaaaaaa-3")["message"], link::answer::kClockBehind);
  EXPECT_TRUE(sim.requests.empty());
}

TEST_F(TerminalSimTest, ReadsNoOrderFileLargerThanAnOrderFileMayBe) {
  sim.start();
  // The largest size allowed and one byte more; only the first may be placed.
  for (std::int64_t size : {link::kOrderFileMaxBytes, link::kOrderFileMaxBytes + 1}) {
    SCOPED_TRACE(size);
    // The size is part of the id, so the second order isn't turned away as one already handled.
    std::string id = "ffff" + std::to_string(size);
    order(id, {});
    fs::path file = orders() / link::orderFileName(id);
    std::string text = read(file);
    // Fills the file with spaces after its last line, which leaves the order readable. The order
    // text must be shorter than the limit, or this unsigned subtraction wraps round.
    text += std::string(static_cast<std::size_t>(size) - text.size(), ' ');
    ASSERT_TRUE(writeFileAtomic(file, text));
    sim.timer();
    bool small = size <= link::kOrderFileMaxBytes;
    // The oversized file gets no answer, but both its names are gone and a line is printed, so it
    // isn't tried again on the next tick.
    EXPECT_EQ(fs::exists(resultOf(id)), small);
    EXPECT_FALSE(fs::exists(orders() / link::claimedFileName(id)));
    EXPECT_FALSE(fs::exists(file));
    if (!small) {
      EXPECT_EQ(sim.printed.back(), "Velmora Charts: order " + id + " couldn't be read, not placed");
    }
  }
  EXPECT_EQ(sim.requests.size(), 1u);
}

TEST_F(TerminalSimTest, NeverClaimsTemporaryFilesOrAnIdStillClaimed) {
  sim.start();
  order("bbbbbbbb", {});
  // Ends in .txt like an order but is still a temporary file, so matching the extension alone
  // would pick it up.
  fs::rename(orders() / "bbbbbbbb.txt", orders() / "bbbbbbbb.tmp.txt");
  order("cccccccc", {});
  // The claimed name is already taken, so this order can't be claimed and has to stay where it is,
  // unanswered.
  ASSERT_TRUE(writeFileAtomic(orders() / "cccccccc.taken", "held by another copy"));
  sim.timer();
  EXPECT_TRUE(fs::exists(orders() / "bbbbbbbb.tmp.txt"));
  EXPECT_TRUE(fs::exists(orders() / "cccccccc.txt"));
  EXPECT_TRUE(sim.requests.empty());
}

TEST_F(TerminalSimTest, PlacesAMarketOrderWithTheSymbolsFillingMode) {
  // Mode 2 must lead to "ioc", and 0 further down to "return". The second change comes after
  // start(), so the mode is read for each order.
  sim.symbols[0].fillingModes = 2;
  sim.start();
  order("dddddddd", {{"sl", "1.09"}, {"tp", "1.12"}});
  sim.timer();
  ASSERT_EQ(sim.requests.size(), 1u);
  EXPECT_EQ(sim.requests[0].action, "buy");
  EXPECT_EQ(sim.requests[0].filling, "ioc");
  auto values = result("dddddddd");
  EXPECT_EQ(values["ok"], "1");
  EXPECT_EQ(values["ticket"], std::to_string(sim.positions.at(0).ticket));
  // A buy is filled at the ask, 1.10520, and not at the bid of 1.10500.
  EXPECT_EQ(values["price"], "1.10520000");
  EXPECT_EQ(sim.printed.back(), "Velmora Charts: Bought 0.10 EURUSD (done)");
  // No further tick lies between the trade and this read, so the tick that traded must also have
  // written the book.
  auto book = json::parse(read(link() / link::bookFileName(kLogin)));
  EXPECT_EQ(book["positions"].size(), 1u) << "the book is rewritten at once after a trade";

  sim.symbols[0].fillingModes = 0;
  order("eeeeeeee", {});
  sim.timer();
  EXPECT_EQ(sim.requests.back().filling, "return");
}

TEST_F(TerminalSimTest, ChangesAndClosesPositionsAndOrders) {
  sim.positions.push_back({71, 71, "EURUSD", "buy", kNow, 0.1, 1.1, 1.1, 1.09, 1.12, 0, 0, 0, ""});
  sim.positions.push_back({72, 72, "EURUSD", "sell", kNow, 0.2, 1.1, 1.1, 0, 0, 0, 0, 0, ""});
  sim.pending.push_back({81, "EURUSD", "buy", "stop", 0.1, 1.2, 0, 0, 0, ""});
  sim.start();
  // A stop of "0" removes the one at 1.09, which the answer calls "none", while the target moves
  // from 1.12 to 1.125.
  order("10000001", {{"type", "modify"}, {"ticket", "71"}, {"sl", "0"}, {"tp", "1.125"}});
  // Asks for what the order before it has already set. For a change that counts as done, whereas a
  // new order answered with "no changes" is a failure.
  order("10000002", {{"type", "modify"},
                     {"ticket", "71"},
                     {"sl", "0"},
                     {"tp", "1.125"},
                     {"created", std::to_string(kNow)}});
  order("10000003", {{"type", "modify"}, {"ticket", "81"}, {"price", "1.21"}});
  // Cancel works on pending orders and close on positions. Each is given a ticket of the other
  // kind here and must say so without touching it.
  order("10000004", {{"type", "cancel"}, {"ticket", "71"}});
  order("10000005", {{"type", "close"}, {"ticket", "81"}});
  sim.timer();
  EXPECT_EQ(result("10000001")["message"], "EURUSD SL none \xC2\xB7 TP 1.12500") << "UTF-8";
  EXPECT_EQ(result("10000002")["ok"], "1") << "a change that changes nothing counts as done";
  EXPECT_EQ(result("10000003")["message"], "Order #81 at 1.21000");
  EXPECT_EQ(result("10000004")["message"], "That ticket is a position, not an order.");
  EXPECT_EQ(result("10000005")["message"], "That ticket is an order, not a position.");

  // Closing by ticket takes 72 alone and leaves 71 open for the order without a ticket below.
  order("10000006", {{"type", "close"}, {"ticket", "72"}});
  sim.timer();
  EXPECT_EQ(result("10000006")["message"], "Closed position #72");
  EXPECT_EQ(result("10000006")["ticket"], "72");
  order("10000007", {{"type", "cancel"}, {"ticket", "81"}});
  // Without a ticket, close means every open position of the symbol. 72 is already gone, so the
  // count is 1.
  order("10000008", {{"type", "close"}});
  sim.timer();
  EXPECT_EQ(result("10000007")["message"], "Cancelled order #81");
  EXPECT_EQ(result("10000008")["message"], "Closed 1 EURUSD position(s)");
  EXPECT_TRUE(sim.positions.empty());
  EXPECT_TRUE(sim.pending.empty());
}

TEST_F(TerminalSimTest, FlatteningCountsRefusals) {
  for (std::uint64_t t : {61, 62, 63})
    sim.positions.push_back({t, 0, "EURUSD", "buy", kNow, 0.1, 1, 1, 0, 0, 0, 0, 0, ""});
  // Two return codes for three closes: one is refused, and the close without a code of its own
  // goes through, which gives 2 closed and 1 refused.
  sim.retcodes = {kRetDone, 10018};
  sim.start();
  order("20000001", {{"type", "close"}});
  sim.timer();
  auto values = result("20000001");
  // A single refusal makes the whole answer a failure, even though two positions were closed.
  EXPECT_EQ(values["ok"], "0");
  EXPECT_EQ(values["message"], "Closed 2 EURUSD position(s); 1 refused: market closed");
  EXPECT_EQ(sim.printed.back(), "Velmora Charts: closed 2 EURUSD position(s), 1 refused");
  ASSERT_EQ(sim.requests.size(), 3u);
  // Closing removes entries from the list, so going from the end keeps the remaining indexes
  // valid.
  EXPECT_EQ(sim.requests[0].ticket, 63u) << "from the last position to the first";
}

// ---- Handled order ids -------------------------------------------------------------------

TEST_F(TerminalSimTest, NeverPlacesTheSameOrderTwice) {
  sim.start();
  order("abcdef01-0001", {});
  sim.timer();
  ASSERT_EQ(sim.requests.size(), 1u);
  // Kept to compare byte for byte: a repeat must not replace this answer with a refusal, which
  // would tell the program that a placed order wasn't.
  std::string first = read(resultOf("abcdef01-0001"));

  // The service hands the order out again before the program has collected the answer.
  order("abcdef01-0001", {});
  sim.utcNow += 1;
  sim.timer();
  EXPECT_EQ(sim.requests.size(), 1u);
  EXPECT_EQ(read(resultOf("abcdef01-0001")), first) << "the real answer is kept";
  EXPECT_EQ(sim.printed.back(), "Velmora Charts: order abcdef01-0001 was already handled, not placed again");

  // And again after the answer was collected, by a restarted add-on.
  ASSERT_TRUE(fs::remove(resultOf("abcdef01-0001")));
  // A new object on the same folder knows nothing but what is on disk, so the handled ids must
  // have been noted there.
  TerminalSim restarted(link());
  restarted.utcNow = sim.utcNow + 3600;
  restarted.account.login = kLogin;
  restarted.symbols.push_back(eurusd());
  restarted.start();
  // order() stamps with the clock of `sim`, an hour behind this one. Without a "created" of its
  // own the order would be too old, and the test could pass for the wrong reason.
  order("abcdef01-0001", {{"created", std::to_string(restarted.utcNow)}});
  restarted.timer();
  EXPECT_TRUE(restarted.requests.empty());
  EXPECT_FALSE(fs::exists(resultOf("abcdef01-0001"))) << "no second answer contradicts the first";
  EXPECT_EQ(restarted.printed.back(),
            "Velmora Charts: order abcdef01-0001 was already handled, not placed again");
  EXPECT_FALSE(fs::exists(orders() / "abcdef01-0001.taken"));
}

TEST_F(TerminalSimTest, RemembersRefusedOrdersAndForgetsIdsAfterTheKeepTime) {
  sim.permissions.terminal = false;
  sim.start();
  order("11111111", {});
  sim.timer();
  EXPECT_EQ(result("11111111")["ok"], "0");
  // With the answer gone, only the noted id can stop the order from being placed once trading is
  // allowed again.
  ASSERT_TRUE(fs::remove(resultOf("11111111")));
  sim.permissions.terminal = true;
  order("11111111", {});
  sim.timer();
  EXPECT_TRUE(sim.requests.empty()) << "a refused order stays refused";

  // One second past the keep time, so handling the next order also drops the old id. The note of
  // the new one holds the time it was handled.
  sim.utcNow += link::kHandledKeepSeconds + 1;
  order("22222222", {{"created", std::to_string(sim.utcNow)}});
  sim.timer();
  EXPECT_FALSE(fs::exists(link() / link::kHandledFolder / "11111111.txt"));
  EXPECT_EQ(read(link() / link::kHandledFolder / "22222222.txt"), std::to_string(sim.utcNow) + "\r\n");
}

TEST_F(TerminalSimTest, RefusesWhenTheIdCannotBeNoted) {
  sim.start();
  // A file where the folder of handled ids belongs: no id can be noted there.
  fs::remove_all(link() / link::kHandledFolder);
  ASSERT_TRUE(writeFileAtomic(link() / link::kHandledFolder, "in the way"));
  order("33333333", {});
  sim.timer();
  // The id has to be noted before anything is traded. If that fails the order is refused, because
  // a later repeat couldn't be recognised.
  EXPECT_TRUE(sim.requests.empty());
  EXPECT_EQ(result("33333333")["message"], link::answer::kNotNoted);
}

// Two sims on one folder race for the same 40 files, as when the add-on runs on two charts. How
// they share the work is left open; the sums must show that no order was lost or placed twice.
TEST_F(TerminalSimTest, TwoCopiesHandleEachOrderOnce) {
  constexpr int kOrders = 40;
  TerminalSim second(link());
  second.utcNow = kNow;
  second.account.login = kLogin;
  second.symbols.push_back(eurusd());
  sim.start();
  second.start();
  for (int i = 0; i < kOrders; ++i) order(fmt::format("{:08x}", i), {});
  // Each thread uses its own sim and they meet only in the folder. `second` is read again after
  // join(), so its request list needs no lock.
  std::thread other([&] { second.processOrders(); });
  sim.processOrders();
  other.join();
  EXPECT_EQ(sim.requests.size() + second.requests.size(), static_cast<std::size_t>(kOrders));
  EXPECT_EQ(listDir(link() / link::kResultsFolder)->size(), static_cast<std::size_t>(kOrders));
}

}  // namespace
}  // namespace vc::testing
