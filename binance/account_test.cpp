/*
 * Checks how one read of a Binance account turns fills into trades and brings the cache up to
 * date, against a fake Binance reached through real client requests. The fixture gives the fake
 * one account whose fills are dated back from a single `now`, and tests pass that same value to
 * `read`, so window starts can be compared exactly. A test may then edit the account or queue one
 * bad answer before it reads and looks at the trades, the cache and the requests that arrived.
 */
#include "binance/account.h"

#include <gtest/gtest.h>

#include "testing/fake_binance.h"

namespace vc {
namespace {

using nlohmann::json;
using testing::FakeBinance;
using testing::FakeBinanceAccount;

constexpr std::int64_t kDay = 24 * 3600 * 1000LL;
const std::string kKey = "read-only-key-0123456789";

// Quantities and prices are strings, as in Binance's own answers. A sell is a fill with `isBuyer`
// false.
json spotFill(std::int64_t id, const std::string& symbol, bool buyer, const std::string& qty,
              const std::string& price, std::int64_t time) {
  return {{"symbol", symbol}, {"id", id},         {"orderId", id},       {"price", price},
          {"qty", qty},       {"quoteQty", "0"},  {"commission", "0.1"}, {"commissionAsset", "USDT"},
          {"time", time},     {"isBuyer", buyer}, {"isMaker", false},    {"isBestMatch", true}};
}

// `buyer` is worked out from `side`, so the two can't disagree.
json futuresFill(std::int64_t id, const std::string& symbol, const std::string& side, const std::string& qty,
                 const std::string& price, const std::string& pnl, std::int64_t time) {
  return {{"symbol", symbol},
          {"id", id},
          {"orderId", id},
          {"side", side},
          {"price", price},
          {"qty", qty},
          {"realizedPnl", pnl},
          {"commission", "0.02"},
          {"commissionAsset", "USDT"},
          {"time", time},
          {"positionSide", "BOTH"},
          {"buyer", side == "BUY"}};
}

class BinanceRead : public ::testing::Test {
 protected:
  BinanceRead() {
    FakeBinanceAccount account;
    account.secret = "secret-0123456789abcdef";
    account.uid = 354937868;
    account.balances = {{{"asset", "BTC"}, {"free", "0.5"}, {"locked", "0"}},
                        {{"asset", "USDT"}, {"free", "0"}, {"locked", "12.5"}}};
    account.walletBalance = "1000.123";
    account.marginBalance = "1010.555";
    // Buying 1 and selling 0.5 leaves 0.5 BTC, the free balance above, so the trade that fill 101
    // began is still open.
    account.spotFills["BTCUSDT"] = {spotFill(101, "BTCUSDT", true, "1", "30000", now - 10 * kDay),
                                    spotFill(102, "BTCUSDT", false, "0.5", "32000", now - 9 * kDay)};
    account.futuresFills["ETHUSDT"] = {
        futuresFill(7, "ETHUSDT", "BUY", "1", "2000", "0", now - 30 * kDay),
        futuresFill(8, "ETHUSDT", "SELL", "1", "2100", "100", now - 29 * kDay)};
    // ETHUSDT is bought and sold in full and has no position left, so this income row is what
    // points the read at its fills.
    account.income = {{{"symbol", "ETHUSDT"},
                       {"incomeType", "REALIZED_PNL"},
                       {"income", "100"},
                       {"time", now - 29 * kDay}}};
    // BTCUSDT has no income row. It is known through the position of -0.1 below, which matches the
    // 0.1 sold here and keeps the trade open.
    account.futuresFills["BTCUSDT"] = {
        futuresFill(3, "BTCUSDT", "SELL", "0.1", "60000", "0", now - 2 * kDay)};
    // SOLUSDT has an amount of zero and must cost no requests: the first test counts windows for
    // two futures symbols, not three.
    account.positions = {{{"symbol", "BTCUSDT"}, {"positionAmt", "-0.1"}, {"positionSide", "BOTH"}},
                         {{"symbol", "SOLUSDT"}, {"positionAmt", "0"}, {"positionSide", "BOTH"}}};
    fake.addAccount(kKey, account);
  }

  // Each call builds a new client, so between two reads in a test only the cache passed in carries
  // anything over.
  bnClient client() {
    return bnClient{newHttpClient(std::chrono::seconds(10)), kKey, "secret-0123456789abcdef", fake.spotUrl(),
                    fake.futuresUrl()};
  }

  // Gives strings such as "S-BTCUSDT-L-101 open": spot or futures, symbol, long or short, id of
  // the first fill, then the status.
  static std::vector<std::string> ids(const std::vector<journalTrade>& trades) {
    std::vector<std::string> out;
    for (const auto& t : trades) out.push_back(t.ID + " " + t.Status);
    return out;
  }

  // Set before the constructor body runs, which dates the fills from it.
  std::int64_t now = unixMillis(WallClock::now());
  FakeBinance fake;
};

TEST_F(BinanceRead, ReadsBothSidesOfTheAccountAndFillsTheCache) {
  bnCache cache;
  auto result = client().read(cache, now);
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->accounts.size(), 2u);
  const auto& futures = result->accounts[0];
  EXPECT_EQ(futures.Server, "Binance Futures");
  EXPECT_EQ(futures.Login, "354937868");
  EXPECT_EQ(futures.Platform, "binance");
  EXPECT_EQ(futures.Balance, 1000.12);
  EXPECT_EQ(futures.Equity, 1010.56);
  EXPECT_EQ(futures.Zone, "UTC");
  EXPECT_EQ(result->accounts[1].Server, "Binance Spot");
  EXPECT_EQ(result->accounts[1].Balance, 0);
  // The ETHUSDT buy and sell of 1 fold into one closed trade named after fill 7, the one that
  // opened it.
  EXPECT_EQ(ids(result->trades[0]), (std::vector<std::string>{"F-BTCUSDT-S-3 open", "F-ETHUSDT-L-7 closed"}));
  EXPECT_EQ(ids(result->trades[1]), (std::vector<std::string>{"S-BTCUSDT-L-101 open"}));

  EXPECT_EQ(cache.uid, "354937868");
  EXPECT_EQ(cache.futures["ETHUSDT"].size(), 2u);
  // The next read starts an hour before this one ended, so the two overlap.
  EXPECT_EQ(cache.since["ETHUSDT"], now - 3600 * 1000);
  EXPECT_EQ(cache.spot["BTCUSDT"].size(), 2u);
  // Symbols that Binance doesn't list (USDTUSDC) or that hold no fills leave nothing behind.
  EXPECT_EQ(cache.spot.size(), 1u);
  // 13 windows of seven days cover the 90 days of history of each futures symbol.
  EXPECT_EQ(fake.requestsTo("/fapi/v1/userTrades").size(), 2u * 13);
}

TEST_F(BinanceRead, ASecondReadAsksOnlyForNewFills) {
  bnCache cache;
  ASSERT_TRUE(client().read(cache, now));
  fake.clearRequests();
  fake.editAccount(kKey, [&](FakeBinanceAccount& account) {
    account.spotFills["BTCUSDT"].push_back(spotFill(103, "BTCUSDT", false, "0.5", "33000", now + 1000));
  });

  // The new fill at one second past `now` lies before this time. From an hour before `now` to here
  // is 65 minutes, which fits in a single window per symbol, hence two requests below.
  std::int64_t later = now + 5 * 60 * 1000;
  auto result = client().read(cache, later);
  ASSERT_TRUE(result) << result.error().message;
  for (const auto& request : fake.requestsTo("/api/v3/myTrades"))
    if (request.params.at("symbol") == "BTCUSDT") {
      // One past 102, the highest id the first read cached.
      EXPECT_EQ(request.params.at("fromId"), "103");
    }
  auto windows = fake.requestsTo("/fapi/v1/userTrades");
  ASSERT_EQ(windows.size(), 2u);
  for (const auto& window : windows)
    EXPECT_EQ(window.params.at("startTime"), std::to_string(now - 3600 * 1000));
  EXPECT_EQ(cache.spot["BTCUSDT"].size(), 3u);
  // Selling the remaining 0.5 closes the trade under the same id, so the cached fills and the new
  // one were matched together.
  EXPECT_EQ(ids(result->trades[1]), (std::vector<std::string>{"S-BTCUSDT-L-101 closed"}));
}

TEST_F(BinanceRead, FuturesRefusedGivesOnlyTheSpotSummary) {
  fake.editAccount(kKey, [](FakeBinanceAccount& account) { account.futures = false; });
  bnCache cache;
  auto result = client().read(cache, now);
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->accounts.size(), 1u);
  EXPECT_EQ(result->accounts[0].Server, "Binance Spot");

  // Futures are still refused here, and a side without fills gives no summary, so the read
  // succeeds with an empty list.
  fake.editAccount(kKey, [](FakeBinanceAccount& account) { account.spotFills.clear(); });
  bnCache empty;
  auto none = client().read(empty, now);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->accounts.empty());
}

TEST_F(BinanceRead, WithoutThePositionListNoFuturesTradeIsOpen) {
  fake.answerNext({500, "", 0, "/fapi/v2/positionRisk"});
  bnCache cache;
  auto result = client().read(cache, now);
  ASSERT_TRUE(result) << result.error().message;
  // The open BTCUSDT short is left out, while the closed ETHUSDT trade needs no position and
  // stays. The failed list doesn't fail the read.
  EXPECT_EQ(ids(result->trades[0]), (std::vector<std::string>{"F-ETHUSDT-L-7 closed"}));
}

TEST_F(BinanceRead, SpotFillsOlderThanTheWindowAreNotKept) {
  fake.editAccount(kKey, [&](FakeBinanceAccount& account) {
    // The first fill lies ten days beyond the 90-day window and the second well inside it.
    account.spotFills["BTCUSDT"] = {spotFill(201, "BTCUSDT", true, "1", "30000", now - 100 * kDay),
                                    spotFill(202, "BTCUSDT", true, "1", "31000", now - 10 * kDay)};
  });
  bnCache cache;
  ASSERT_TRUE(client().read(cache, now));
  ASSERT_EQ(cache.spot["BTCUSDT"].size(), 1u);
  EXPECT_EQ(cache.spot["BTCUSDT"][0].id, 202);
}

TEST_F(BinanceRead, SpotFillsComeInPagesOfAThousand) {
  fake.editAccount(kKey, [&](FakeBinanceAccount& account) {
    auto& fills = account.spotFills["BTCUSDT"];
    fills.clear();
    // At 1000 fills a page, 2500 take three requests: ids 1 to 1000, 1001 to 2000, and a last page
    // of 500, which is short and so ends the reading.
    for (int i = 1; i <= 2500; ++i)
      fills.push_back(spotFill(i, "BTCUSDT", i % 2 == 1, "0.01", "30000", now - kDay + i));
  });
  bnCache cache;
  ASSERT_TRUE(client().read(cache, now));
  EXPECT_EQ(cache.spot["BTCUSDT"].size(), 2500u);
  std::vector<std::string> froms;
  for (const auto& request : fake.requestsTo("/api/v3/myTrades"))
    if (request.params.at("symbol") == "BTCUSDT") froms.push_back(request.params.at("fromId"));
  EXPECT_EQ(froms, (std::vector<std::string>{"0", "1001", "2001"}));
}

TEST_F(BinanceRead, AFailedFuturesWindowIsReadAgainByTheNextSync) {
  // The first of the 13 windows of ETHUSDT hits a rate limit; its fills lie 29 and 30 days back.
  std::int64_t windowStart = now - kHistoryWindowMs;
  // With BTCUSDT gone from fills and positions, ETHUSDT is the one futures symbol left, so the
  // queued answer is sure to hit it.
  fake.editAccount(kKey, [](FakeBinanceAccount& account) { account.futuresFills.erase("BTCUSDT"); });
  fake.editAccount(kKey, [](FakeBinanceAccount& account) { account.positions = json::array(); });
  fake.answerNext({429, "", 30, "/fapi/v1/userTrades"});
  bnCache cache;
  ASSERT_TRUE(client().read(cache, now));
  // Later windows would have held both fills, so none after the failed one was kept. `since` stays
  // at the failed window's start, which makes the next read begin there and leave no gap.
  EXPECT_TRUE(cache.futures["ETHUSDT"].empty());
  EXPECT_EQ(cache.since["ETHUSDT"], windowStart);

  fake.clearRequests();
  auto result = client().read(cache, now + 5 * 60 * 1000);
  ASSERT_TRUE(result);
  EXPECT_EQ(cache.futures["ETHUSDT"].size(), 2u);
  EXPECT_EQ(cache.since["ETHUSDT"], now + 5 * 60 * 1000 - 3600 * 1000);
  EXPECT_EQ(ids(result->trades[0]), (std::vector<std::string>{"F-ETHUSDT-L-7 closed"}));
}

TEST_F(BinanceRead, ABusyFuturesWeekIsReadPageByPage) {
  // Page one ends with i = 999, the first of the three fills at millisecond 333. Going on from
  // millisecond 334 would lose i = 1000 and 1001, while going on from 333 brings i = 999 a second
  // time. The exact count of 2400 catches both a loss and a duplicate.
  fake.editAccount(kKey, [&](FakeBinanceAccount& account) {
    auto& fills = account.futuresFills["ETHUSDT"];
    fills.clear();
    // 2400 fills, three in each millisecond, so that pages end inside a millisecond.
    for (int i = 0; i < 2400; ++i)
      fills.push_back(
          futuresFill(i + 1, "ETHUSDT", i % 2 ? "SELL" : "BUY", "0.01", "2000", "0", now - 3 * kDay + i / 3));
  });
  bnCache cache;
  ASSERT_TRUE(client().read(cache, now));
  EXPECT_EQ(cache.futures["ETHUSDT"].size(), 2400u);
}

TEST_F(BinanceRead, ASpotAccountFailureFailsTheRead) {
  // Unlike a refused futures side or a failed window, this error reaches the caller, and the cache
  // gains no futures fills.
  fake.answerNext({418, "", 300, "/api/v3/account"});
  bnCache cache;
  auto result = client().read(cache, now);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().binanceCode, -1003);
  EXPECT_TRUE(cache.futures.empty());
}

}  // namespace
}  // namespace vc
