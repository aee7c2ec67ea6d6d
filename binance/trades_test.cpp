/*
 * Checks how fills become trades, first for futures, then for spot, and how one fill is read from
 * and written to JSON. Two helpers build the fills through fillFromJson, so the trade tests
 * exercise the JSON reading as well. bnTrades then gets the whole list together with the market
 * and, for futures, the amounts still held. Expected figures are exact decimals compared with
 * plain equality, which relies on the results being rounded. Because bnTrades sorts the list it is
 * given, the lists are named variables and never temporaries.
 */
#include "binance/trades.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace vc {
namespace {

// In milliseconds, as the fills' times are: kT0 + 60000 is one minute later.
constexpr std::int64_t kT0 = 1767225600000;  // 2026-01-01T00:00:00Z

// A futures fill as Binance's userTrades sends it.
bnFill futuresFill(std::int64_t id, const std::string& side, double qty, double price, double pnl, double fee,
                   std::int64_t time, const std::string& positionSide = "BOTH",
                   const std::string& feeAsset = "USDT") {
  // The numbers go in as texts, and std::to_string writes six decimals, so 0.04 becomes "0.040000"
  // and anything finer than a millionth would be lost before the fill is read.
  nlohmann::json fill = {{"id", id},
                         {"symbol", "BTCUSDT"},
                         {"side", side},
                         {"buyer", side == "BUY"},
                         {"price", std::to_string(price)},
                         {"qty", std::to_string(qty)},
                         {"realizedPnl", std::to_string(pnl)},
                         {"commission", std::to_string(fee)},
                         {"commissionAsset", feeAsset},
                         {"time", time},
                         {"positionSide", positionSide}};
  return *fillFromJson(fill);
}

// A spot fill as Binance's myTrades sends it.
bnFill spotFill(std::int64_t id, bool buyer, double qty, double price, double fee,
                const std::string& feeAsset, std::int64_t time, const std::string& symbol = "BTCUSDT") {
  // Unlike a futures fill, this one has no side, position side or realized profit. The direction
  // comes from isBuyer, and a spot trade's gross has to be worked out from prices and quantities.
  nlohmann::json fill = {{"id", id},
                         {"symbol", symbol},
                         {"orderId", id * 10},
                         {"price", std::to_string(price)},
                         {"qty", std::to_string(qty)},
                         {"quoteQty", std::to_string(qty * price)},
                         {"commission", std::to_string(fee)},
                         {"commissionAsset", feeAsset},
                         {"time", time},
                         {"isBuyer", buyer},
                         {"isMaker", false}};
  return *fillFromJson(fill);
}

TEST(BinanceTrades, FuturesLongOpenedAndClosed) {
  std::vector<bnFill> fills = {futuresFill(11, "BUY", 1, 100, 0, 0.04, kT0),
                               futuresFill(12, "SELL", 1, 110, 10, 0.04, kT0 + 60000)};
  // An empty map isn't the same as no map: it says that Binance holds nothing now. The closed
  // trade has to stay in the result all the same, since open amounts filter out open positions
  // alone.
  auto trades = bnTrades(fills, Market::Futures, OpenAmounts{});
  ASSERT_EQ(trades.size(), 1u);
  const auto& t = trades[0];
  EXPECT_EQ(t.ID, "BTCUSDT-L-11");
  EXPECT_EQ(t.Symbol, "BTCUSDT");
  EXPECT_EQ(t.Broker, "BTCUSDT");
  EXPECT_EQ(t.Asset, "crypto");
  EXPECT_EQ(t.Direction, "long");
  EXPECT_EQ(t.Status, "closed");
  EXPECT_EQ(t.OpenedAt, "2026-01-01T00:00:00Z");
  EXPECT_EQ(t.ClosedAt, "2026-01-01T00:01:00Z");
  EXPECT_EQ(t.Volume, 1);
  EXPECT_EQ(t.Entry, 100);
  EXPECT_EQ(t.Exit, 110);
  EXPECT_EQ(t.Gross, 10);
  EXPECT_EQ(t.Fees, 0.08);
  // Gross less both fees: 10 - (0.04 + 0.04) = 9.92.
  EXPECT_EQ(t.Net, 9.92);
  EXPECT_EQ(t.Fills, 2);
}

// A futures trade's money is in its margin asset (USDT for BTCUSDT): a fee paid in BNB is
// another currency and isn't added as if it were USDT.
TEST(BinanceTrades, FuturesFeesCountOnlyInTheMarginAsset) {
  // The asset varies for the opening fee alone. The closing fee stays 0.04 USDT, so 0.04 remains
  // when the opening one is in BNB or BTC, and the net is then 10 - 0.04 = 9.96.
  struct Case {
    std::string openFeeAsset;
    double fees;
  } cases[] = {{"USDT", 0.08}, {"BNB", 0.04}, {"BTC", 0.04}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.openFeeAsset);
    std::vector<bnFill> fills = {futuresFill(11, "BUY", 1, 100, 0, 0.04, kT0, "BOTH", c.openFeeAsset),
                                 futuresFill(12, "SELL", 1, 110, 10, 0.04, kT0 + 60000)};
    auto trades = bnTrades(fills, Market::Futures, OpenAmounts{});
    ASSERT_EQ(trades.size(), 1u);
    EXPECT_EQ(trades[0].Gross, 10);
    EXPECT_EQ(trades[0].Fees, c.fees);
    EXPECT_EQ(trades[0].Net, roundHalfAway(10 - c.fees, 2));
  }
}

TEST(BinanceTrades, PartialFillsAverageByQuantity) {
  // The long's entry is 0.4 * 100 + 0.6 * 105 = 103 and its exit 0.5 * 110 + 0.5 * 120 = 115, both
  // over a quantity of 1. Its gross is the sum of the realized profits, 3.5 + 8.5 = 12. Fill 4
  // brings the position back to zero, so fill 5 starts a new trade.
  std::vector<bnFill> fills = {futuresFill(1, "BUY", 0.4, 100, 0, 0.02, kT0),
                               futuresFill(2, "BUY", 0.6, 105, 0, 0.03, kT0 + 1),
                               futuresFill(3, "SELL", 0.5, 110, 3.5, 0.02, kT0 + 2),
                               futuresFill(4, "SELL", 0.5, 120, 8.5, 0.03, kT0 + 3),
                               futuresFill(5, "SELL", 0.3, 120, 0, 0.01, kT0 + 4000),
                               futuresFill(6, "BUY", 0.1, 110, 1, 0.01, kT0 + 5000)};
  // Short amounts are negative: 0.3 sold less 0.1 bought back leaves -0.2. Without this entry the
  // open short would count as no longer held and be left out.
  auto trades = bnTrades(fills, Market::Futures, OpenAmounts{{"BTCUSDT", -0.2}});
  ASSERT_EQ(trades.size(), 2u);
  EXPECT_EQ(trades[0].ID, "BTCUSDT-L-1");
  EXPECT_EQ(trades[0].Entry, 103);
  EXPECT_EQ(trades[0].Exit, 115);
  EXPECT_EQ(trades[0].Gross, 12);
  EXPECT_EQ(trades[0].Fees, 0.1);
  EXPECT_EQ(trades[0].Fills, 4);
  // A short still open after a partial close carries what that close realized.
  EXPECT_EQ(trades[1].ID, "BTCUSDT-S-5");
  EXPECT_EQ(trades[1].Status, "open");
  // Volume is the quantity opened, 0.3, not the 0.2 that remains after the partial close.
  EXPECT_EQ(trades[1].Volume, 0.3);
  EXPECT_EQ(trades[1].Gross, 1);
  EXPECT_EQ(trades[1].Net, 0.98);
  EXPECT_FALSE(trades[1].Exit);
  EXPECT_EQ(trades[1].ClosedAt, "");
}

TEST(BinanceTrades, AFlipGivesItsProfitToTheClosedLongAndSplitsItsFee) {
  // Fill 22 sells 3 against a long of 1, so 1 closes the long and 2 open a short. Its fee of 0.12
  // splits the same way, 0.04 and 0.08, which makes the long's fees 0.04 + 0.04 = 0.08. The
  // realized 10 belongs entirely to the closed part, so the short starts at a gross of 0 and a net
  // of -0.08.
  std::vector<bnFill> fills = {futuresFill(21, "BUY", 1, 100, 0, 0.04, kT0),
                               futuresFill(22, "SELL", 3, 110, 10, 0.12, kT0 + 1000)};
  auto trades = bnTrades(fills, Market::Futures, OpenAmounts{{"BTCUSDT", -2}});
  ASSERT_EQ(trades.size(), 2u);
  const auto& longTrade = trades[0];
  const auto& shortTrade = trades[1];
  EXPECT_EQ(longTrade.ID, "BTCUSDT-L-21");
  EXPECT_EQ(longTrade.Status, "closed");
  EXPECT_EQ(longTrade.Volume, 1);
  EXPECT_EQ(longTrade.Gross, 10);
  EXPECT_EQ(longTrade.Fees, 0.08);
  EXPECT_EQ(longTrade.Net, 9.92);
  EXPECT_EQ(shortTrade.ID, "BTCUSDT-S-22");
  EXPECT_EQ(shortTrade.Direction, "short");
  EXPECT_EQ(shortTrade.Status, "open");
  EXPECT_EQ(shortTrade.Volume, 2);
  EXPECT_EQ(shortTrade.Entry, 110);
  EXPECT_EQ(shortTrade.Gross, 0);
  EXPECT_EQ(shortTrade.Fees, 0.08);
  EXPECT_EQ(shortTrade.Net, -0.08);
  // The flipping fill counts in both trades: here as the short's first, and in the long as its
  // last.
  EXPECT_EQ(shortTrade.Fills, 1);
}

TEST(BinanceTrades, HedgeModeKeepsLongAndShortOfOneSymbolApart) {
  // Followed as one position, fill 32 would close the long and flip it. Kept apart by position
  // side, it opens a short of 2 at 110 that fill 33 closes at 100, while the long keeps its single
  // fill.
  std::vector<bnFill> fills = {futuresFill(31, "BUY", 1, 100, 0, 0.04, kT0, "LONG"),
                               futuresFill(32, "SELL", 2, 110, 0, 0.08, kT0 + 1000, "SHORT"),
                               futuresFill(33, "BUY", 2, 100, 20, 0.08, kT0 + 2000, "SHORT")};
  auto trades = bnTrades(fills, Market::Futures, OpenAmounts{{"BTCUSDT|LONG", 1}, {"BTCUSDT", 1}});
  ASSERT_EQ(trades.size(), 2u);
  EXPECT_EQ(trades[0].ID, "BTCUSDT-L-31");
  EXPECT_EQ(trades[0].Status, "open");
  EXPECT_EQ(trades[0].Symbol, "BTCUSDT");
  EXPECT_EQ(trades[0].Volume, 1);
  EXPECT_EQ(trades[0].Fills, 1);
  EXPECT_EQ(trades[1].ID, "BTCUSDT-S-32");
  EXPECT_EQ(trades[1].Status, "closed");
  EXPECT_EQ(trades[1].Gross, 20);
  EXPECT_EQ(trades[1].Fees, 0.16);
  EXPECT_EQ(trades[1].Exit, 100);
}

TEST(BinanceTrades, FuturesPositionsBinanceNoLongerHoldsAreLeftOut) {
  // Builds a fresh list for each call, since bnTrades takes the list by reference and may reorder
  // it.
  auto fills = [] { return std::vector<bnFill>{futuresFill(41, "BUY", 1, 100, 0, 0, kT0, "LONG")}; };
  auto gone = fills();
  // Only the short side is listed, so the long counts as 0 and is dropped.
  EXPECT_TRUE(bnTrades(gone, Market::Futures, OpenAmounts{{"BTCUSDT|SHORT", -1}}).empty());
  auto held = fills();
  // An amount under the plain symbol is enough to keep a position whose fills say LONG.
  EXPECT_EQ(bnTrades(held, Market::Futures, OpenAmounts{{"BTCUSDT", 1}}).size(), 1u);
  auto unknown = fills();
  // Without open amounts nothing is known about what is held, so the open position stays.
  EXPECT_EQ(bnTrades(unknown, Market::Futures, std::nullopt).size(), 1u);
}

TEST(BinanceTrades, SpotDustClosesTheTradeAndOnlyQuoteFeesCount) {
  // The sale's fee is in BNB in every case and never counts. The purchase's fee counts when it is
  // in USDT, the quote asset; in BNB or in BTC, the asset bought, it adds nothing.
  struct Case {
    std::string buyFeeAsset;
    double fees;
  } cases[] = {{"USDT", 0.3}, {"BNB", 0}, {"BTC", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buyFeeAsset);
    std::vector<bnFill> fills = {spotFill(51, true, 1, 300, 0.3, c.buyFeeAsset, kT0),
                                 spotFill(52, false, 0.9995, 320, 0.0007, "BNB", kT0 + 1000)};
    auto trades = bnTrades(fills, Market::Spot, std::nullopt);
    ASSERT_EQ(trades.size(), 1u);
    // 0.0005 of the 1 bought is never sold, yet that remainder is small enough for the trade to
    // count as closed.
    EXPECT_EQ(trades[0].Status, "closed");
    // Gross covers the quantity sold: 0.9995 * (320 - 300) = 19.99.
    EXPECT_EQ(trades[0].Gross, 19.99);
    EXPECT_EQ(trades[0].Exit, 320);
    EXPECT_EQ(trades[0].Fees, c.fees);
    EXPECT_EQ(trades[0].Net, roundHalfAway(19.99 - c.fees, 2));
  }
}

TEST(BinanceTrades, SpotSalesBeyondTheHistoryAreDropped) {
  // Fill 61 sells with nothing held and leaves no trace. Fill 63 sells 2 with 1 held, so only 1
  // counts, for a gross of 310 - 300 = 10. Spot never goes short: if the excess stayed as -1, fill
  // 64 would reduce it instead of opening a new long.
  std::vector<bnFill> fills = {spotFill(61, false, 1, 300, 0, "USDT", kT0),  // before our history
                               spotFill(62, true, 1, 300, 0.3, "USDT", kT0 + 1),
                               spotFill(63, false, 2, 310, 0.62, "USDT", kT0 + 2),  // sells more than held
                               spotFill(64, true, 0.5, 305, 0, "USDT", kT0 + 3)};
  auto trades = bnTrades(fills, Market::Spot, std::nullopt);
  ASSERT_EQ(trades.size(), 2u);
  EXPECT_EQ(trades[0].ID, "BTCUSDT-L-62");
  EXPECT_EQ(trades[0].Gross, 10);
  EXPECT_EQ(trades[0].Fees, 0.61);  // 0.3 + half of 0.62: the excess of the sale is dropped
  EXPECT_EQ(trades[1].ID, "BTCUSDT-L-64");
  EXPECT_EQ(trades[1].Status, "open");
}

TEST(BinanceTrades, EmptyFillsChangeNothingAndTiesGoByIdOrder) {
  // Fills 73 and 72 share a time and arrive in the wrong order; taken as given, the sale would
  // open a short. Fill 74 has no quantity and fill 75 no price, so both are skipped. Otherwise
  // fill 75 would open a second trade.
  std::vector<bnFill> fills = {
      futuresFill(73, "SELL", 1, 110, 10, 0, kT0 + 5), futuresFill(72, "BUY", 1, 100, 0, 0, kT0 + 5),
      futuresFill(74, "SELL", 0, 110, 0, 0, kT0 + 6), futuresFill(75, "SELL", 1, 0, 0, 0, kT0 + 7)};
  auto trades = bnTrades(fills, Market::Futures, OpenAmounts{});
  ASSERT_EQ(trades.size(), 1u);
  EXPECT_EQ(trades[0].ID, "BTCUSDT-L-72");
  EXPECT_EQ(trades[0].Status, "closed");
  EXPECT_EQ(trades[0].Fills, 2);
  EXPECT_EQ(fills[0].id, 72);  // sorted in place
}

TEST(BinanceTrades, QuoteAssetIsTheFirstListedEnding) {
  // FDUSD and TUSD must come out whole, not as a shorter ending such as USD. USDT alone gives an
  // empty text because no base asset stands before the ending.
  std::pair<const char*, const char*> cases[] = {{"ETHBTC", "BTC"},   {"BTCFDUSD", "FDUSD"},
                                                 {"BTCTUSD", "TUSD"}, {"BTCUSDT", "USDT"},
                                                 {"USDT", ""},        {"XYZ", ""}};
  for (const auto& [symbol, quote] : cases) EXPECT_EQ(quoteAsset(symbol), quote) << symbol;
}

TEST(BinanceFill, ReadsBinanceTextsAndRoundTripsThroughTheCacheForm) {
  auto fill = fillFromJson(nlohmann::json::parse(
      R"({"id":9,"symbol":"ETHUSDT","side":"SELL","price":"2500.5","qty":"0.012","realizedPnl":"-1.25",
          "commission":"0.0012","commissionAsset":"USDT","time":1767225600000,"positionSide":"BOTH"})"));
  ASSERT_TRUE(fill);
  EXPECT_EQ(fill->price, 2500.5);
  EXPECT_EQ(fill->pnl, -1.25);
  // Reading back what was written must give an equal fill, or a cached fill would differ from the
  // one downloaded.
  EXPECT_EQ(fillFromJson(fillToJson(*fill)), fill);
  // The cache form keeps numbers as short decimal texts, without the padding zeros of
  // std::to_string.
  EXPECT_EQ(fillToJson(*fill)["qty"], "0.012");
  // JSON that isn't an object gives no fill.
  EXPECT_FALSE(fillFromJson(nlohmann::json::array()));
}

}  // namespace
}  // namespace vc
