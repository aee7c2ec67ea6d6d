/*
 * Checks how MetaTrader journals become trades, first on whole fixture files and then on small
 * journals made in memory. A fixture passes through readJournal, trades and toJson, and the JSON
 * text is compared with the expected text. The MetaTrader 5 rule tests build their input with mt5,
 * deal and openPosition, which share one base time and one symbol, and call mt5Trades directly.
 * The MetaTrader 4 test fills its orders by hand.
 */
#include "journal/trades.h"

#include <gtest/gtest.h>

#include "journal/journal_json.h"
#include "testing/run_program.h"

namespace vc {
namespace {

mtJournal fixture(const std::string& name) {
  // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
  // The message is built only on failure, so error() isn't asked of a journal that was read.
  auto journal = readJournal(testing::sourceDir() + "/journal/testdata/" + name);
  EXPECT_TRUE(journal) << name << ": " << journal.error().message;
  // An unreadable fixture becomes an empty journal, so the caller's comparison goes on and fails
  // with the fixture's name in its trace.
  return journal ? *journal : mtJournal{};
}

std::vector<std::string> jsonOf(const std::vector<journalTrade>& trades) {
  std::vector<std::string> out;
  // Comparing JSON text covers more than the values: the order of members, the way numbers are
  // written and the absence of members such as exit_price on open trades must match too.
  for (const journalTrade& t : trades) out.push_back(toJson(t));
  return out;
}

struct FixtureCase {
  // A file name under journal/testdata, also used as the trace of a failing case.
  const char* file;
  // The expected JSON in the order trades() returns it, by opening time and then id, so
  // hedged.json lists 401 (08:00) before 402 (08:01).
  std::vector<std::string> trades;
};

// Broker times of the fixtures are on a UTC+2 winter clock ("NY+7"): 10:00 there is 08:00Z.
const FixtureCase kFixtures[] = {
    {"partial_close.json",
     {R"({"id":"100","symbol":"EURUSD","broker_symbol":"EURUSD","asset_class":"forex","direction":"long",)"
      R"("status":"closed","opened_at":"2024-01-15T08:00:00Z","closed_at":"2024-01-15T08:20:00Z","volume":1,)"
      R"("entry_price":1.1,"exit_price":1.108,"stop_loss":1.09,"take_profit":1.12,"gross_pnl":800,"fees":0,)"
      R"("net_pnl":800,"exit_reason":"tp","fills":3})"}},
    {"scaling_in.json",
     {R"({"id":"200","symbol":"EURUSD","broker_symbol":"EURUSD","asset_class":"forex","direction":"long",)"
      R"("status":"closed","opened_at":"2024-01-15T08:00:00Z","closed_at":"2024-01-15T08:15:00Z","volume":2,)"
      R"("entry_price":1.2075,"exit_price":1.22,"stop_loss":1.19,"gross_pnl":2500,"fees":0,"net_pnl":2500,)"
      R"("exit_reason":"sl","fills":3})"}},
    {"reversal.json",
     {R"({"id":"300","symbol":"EURUSD","broker_symbol":"EURUSD","asset_class":"forex","direction":"long",)"
      R"("status":"closed","opened_at":"2024-01-15T08:00:00Z","closed_at":"2024-01-15T08:10:00Z","volume":1,)"
      R"("entry_price":1.1,"exit_price":1.12,"gross_pnl":2000,"fees":6,"net_pnl":1994,"exit_reason":"client",)"
      R"("fills":2})",
      R"({"id":"300-2","symbol":"EURUSD","broker_symbol":"EURUSD","asset_class":"forex","direction":"short",)"
      R"("status":"closed","opened_at":"2024-01-15T08:10:00Z","closed_at":"2024-01-15T08:20:00Z","volume":2,)"
      R"("entry_price":1.12,"exit_price":1.11,"gross_pnl":2000,"fees":12,"net_pnl":1988,"exit_reason":"tp",)"
      R"("fills":2})"}},
    {"hedged.json",
     {R"({"id":"401","symbol":"EURUSD","broker_symbol":"EURUSD","asset_class":"forex","direction":"long",)"
      R"("status":"open","opened_at":"2024-01-15T08:00:00Z","volume":1,"entry_price":1.1,"stop_loss":1.095,)"
      R"("take_profit":1.11,"gross_pnl":150,"fees":1.2,"net_pnl":148.8,"fills":1})",
      R"({"id":"402","symbol":"EURUSD","broker_symbol":"EURUSD","asset_class":"forex","direction":"short",)"
      R"("status":"closed","opened_at":"2024-01-15T08:01:00Z","closed_at":"2024-01-15T08:10:00Z","volume":0.5,)"
      R"("entry_price":1.1005,"exit_price":1.0985,"gross_pnl":100,"fees":0,"net_pnl":100,"exit_reason":"tp",)"
      R"("fills":2})"}},
    {"costs.json",
     {R"({"id":"500","symbol":"EURUSD","broker_symbol":"EURUSD","asset_class":"forex","direction":"long",)"
      R"("status":"closed","opened_at":"2024-01-15T08:00:00Z","closed_at":"2024-01-16T08:00:00Z","volume":1,)"
      R"("entry_price":1.1,"exit_price":1.101,"gross_pnl":100,"fees":8.75,"net_pnl":91.25,)"
      R"("exit_reason":"client","fills":2})"}},
    {"suffixes.json",
     {R"({"id":"601","symbol":"EURUSD.m","broker_symbol":"EURUSD.m","asset_class":"forex","direction":"long",)"
      R"("status":"open","opened_at":"2024-01-15T08:00:00Z","volume":0.1,"entry_price":1.1,"gross_pnl":0,)"
      R"("fees":0,"net_pnl":0,"fills":1})",
      R"({"id":"602","symbol":"XAUUSD","broker_symbol":"XAUUSD+","asset_class":"commodities",)"
      R"("direction":"short","status":"open","opened_at":"2024-01-15T08:00:10Z","volume":0.02,)"
      R"("entry_price":2050.5,"gross_pnl":0,"fees":0,"net_pnl":0,"fills":1})",
      R"({"id":"603","symbol":"US30.cash","broker_symbol":"US30.cash","asset_class":"indices",)"
      R"("direction":"long","status":"open","opened_at":"2024-01-15T08:00:20Z","volume":1,"entry_price":37500,)"
      R"("gross_pnl":0,"fees":0,"net_pnl":0,"fills":1})"}},
    {"mt4_history.json",
     {R"({"id":"9002","symbol":"EURUSD","broker_symbol":"EURUSD","asset_class":"forex","direction":"short",)"
      R"("status":"closed","opened_at":"2024-01-15T08:00:00Z","closed_at":"2024-01-15T08:30:00Z","volume":1,)"
      R"("entry_price":1.1,"exit_price":1.098,"stop_loss":1.105,"take_profit":1.098,"gross_pnl":200,)"
      R"("fees":7.5,"net_pnl":192.5,"exit_reason":"tp","magic":42,"fills":1})",
      R"({"id":"9003","symbol":"GBPUSD","broker_symbol":"GBPUSD","asset_class":"forex","direction":"long",)"
      R"("status":"open","opened_at":"2024-01-15T09:00:00Z","volume":0.3,"entry_price":1.27,"stop_loss":1.265,)"
      R"("gross_pnl":36,"fees":2.1,"net_pnl":33.9,"fills":1})"}},
};

TEST(Trades, FixtureJournalsGiveTheirTrades) {
  for (const FixtureCase& c : kFixtures) {
    SCOPED_TRACE(c.file);
    // The expected rows keep net_pnl equal to gross_pnl less fees, as in costs.json: 100 - 8.75 =
    // 91.25. In reversal.json the second trade opens at the moment and price at which the first
    // closes, 08:10 and 1.12, and carries the id 300-2.
    EXPECT_EQ(jsonOf(trades(fixture(c.file))), c.trades);
  }
}

// A small MetaTrader 5 journal on a UTC clock, for the rules the fixtures don't show.
mtJournal mt5(std::vector<mtDeal> deals, std::vector<mtPosition> positions = {}) {
  mtJournal j;
  j.Version = 1;
  j.Platform = "mt5";
  j.Login = 1;
  // With a writing time set, the broker's clock is named from the journal and not from the moment
  // the test runs.
  j.Written = 1704067200;  // 2024-01-01, UTC+00:00
  j.Deals = std::move(deals);
  j.Positions = std::move(positions);
  return j;
}

mtDeal deal(std::int64_t ticket, std::string entry, double volume, double price, std::int64_t time = 0,
            std::string type = "buy") {
  mtDeal d;
  d.Ticket = ticket;
  // One position id for every deal, so that deals made here belong together unless a test changes
  // it.
  d.Position = 7;
  d.Symbol = "EURUSD";
  d.Type = std::move(type);
  d.Entry = std::move(entry);
  d.Volume = volume;
  d.Price = price;
  // `time` counts seconds from the journal's base time: 60 means 00:01:00 on 2024-01-01.
  d.Time = 1704067200 + time;
  return d;
}

mtPosition openPosition(std::int64_t id, double sl = 0) {
  mtPosition p;
  p.ID = id;
  p.Symbol = "EURUSD";
  p.Side = "buy";
  // 67200 seconds before the base time of the deals, so the position is older than any deal made
  // with a time of 0 or more.
  p.Time = 1704000000;
  p.Volume = 2;
  p.Price = 1.2;
  p.SL = sl;
  return p;
}

TEST(Mt5Trades, OpenPositionWithoutItsDealsStandsAlone) {
  // With no deal to build from, volume 2 and entry price 1.2 are taken from the open position
  // itself, and no fills are counted.
  auto t = mt5Trades(mt5({}, {openPosition(7)}));
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].Status, "open");
  EXPECT_EQ(t[0].Fills, 0);
  EXPECT_EQ(t[0].Volume, 2);
  EXPECT_EQ(t[0].Entry, 1.2);
}

TEST(Mt5Trades, ClosingWithoutTheEntryOrWithoutEnoughVolumeGivesNothing) {
  // A closing deal has nothing to close here, since the entry lies outside the journal; no trade
  // is made up from the exit alone.
  EXPECT_TRUE(mt5Trades(mt5({deal(2, "out", 1, 1.1, 60, "sell")})).empty());
  // Half the volume is still open and no open position accounts for it, so the trade is neither
  // closed nor known to be open.
  EXPECT_TRUE(mt5Trades(mt5({deal(1, "in", 1, 1.1), deal(2, "out", 0.5, 1.1, 60, "sell")})).empty());
  // The exit falls short of the entry by 0.0000000005, which counts as rounding noise, so the
  // position is taken as fully closed.
  EXPECT_EQ(mt5Trades(mt5({deal(1, "in", 1, 1.1), deal(2, "out", 0.9999999995, 1.1, 60, "sell")})).size(),
            1u);
}

TEST(Mt5Trades, DealsStopLossWinsOverThePositions) {
  mtDeal in = deal(1, "in", 2, 1.2);
  // The deal carries 1.09 and the open position 1.095, so the result shows which of the two was
  // used.
  in.SL = 1.09;
  auto t = mt5Trades(mt5({in}, {openPosition(7, 1.095)}));
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].SL, 1.09);
}

TEST(Mt5Trades, DealsAreTakenInTimeOrderWhateverTheFileOrder) {
  // The exit stands first in the file but is 120 seconds later. Taken in file order it would find
  // no open volume, as in the test above where the entry is absent.
  auto t = mt5Trades(mt5({deal(3, "out", 1, 1.3, 120, "sell"), deal(1, "in", 1, 1.1, 0)}));
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].Direction, "long");
  EXPECT_EQ(t[0].Exit, 1.3);
}

TEST(Mt5Trades, SameSecondSortsByIdText) {
  mtDeal a = deal(1, "in", 1, 1.1), b = deal(2, "in", 1, 1.1);
  // The ids differ in length on purpose: as numbers 999 comes first, as text 1000 does, because
  // '1' sorts before '9'. Both positions are also listed as open, because the deals alone never
  // close them.
  a.Position = 999;
  b.Position = 1000;
  mtPosition pa = openPosition(999), pb = openPosition(1000);
  auto t = mt5Trades(mt5({a, b}, {pa, pb}));
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].ID, "1000");
  EXPECT_EQ(t[1].ID, "999");
}

TEST(Mt5Trades, BalanceAndOtherDealsNeverBecomeTrades) {
  mtDeal balance = deal(1, "in", 1, 1.1, 0, "balance");
  mtDeal noSymbol = deal(2, "in", 1, 1.1);
  noSymbol.Symbol = "";
  EXPECT_TRUE(mt5Trades(mt5({balance, noSymbol})).empty());
}

TEST(Mt4Trades, ExitReasonsFromTheComment) {
  struct Case {
    const char* comment;
    const char* reason;
  } cases[] = {{"[SL]", "sl"}, {"from #12 [tp]", "tp"}, {"so: 48.2%/1.3/2.2", "stopout"}, {"", "client"}};
  // The marks are found whatever their case ([SL]) and after other text (from #12 [tp]). The
  // stop-out mark is the leading "so:", whatever figures follow it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    mtJournal j;
    j.Platform = "mt4";
    mtOrder o;
    o.Ticket = 5;
    o.Symbol = "EURUSD";
    o.Type = "buy";
    o.OpenTime = 1704067200;
    // One hour after the opening; the close time is what makes this a closed trade with an exit
    // reason. ClosePrice keeps its default, which the last check relies on.
    o.CloseTime = 1704070800;
    o.Comment = c.comment;
    j.Orders = {o};
    auto t = mt4Trades(j);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].ExitReason, c.reason);
    EXPECT_FALSE(t[0].Exit) << "close price 0 gives no exit price";
  }
}

}  // namespace
}  // namespace vc
