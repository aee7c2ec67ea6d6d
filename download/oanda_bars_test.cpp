/*
 * Runs `oandaBars` against two fake servers, one for each account, and checks the bars or the
 * message it returns. The fakes keep the requests they got and `TestSource` keeps the pauses and
 * the printed text, so the tests can also tell how often, from where and after what wait a page
 * was asked for. Most ranges start on 1 January 2024 and span a day, which holds 24 hourly
 * candles.
 */
#include "download/oanda_bars.h"

#include <gtest/gtest.h>

#include "testing/download_test_source.h"
#include "testing/fake_markets.h"

namespace vc {
namespace {

using namespace std::chrono_literals;
using testing::FakeOanda;
using testing::kJan1st2024;

constexpr std::int64_t kDay = 86400;

// Each fake has its own token, so using one account's token on the other is refused.
struct OandaBars : ::testing::Test {
  FakeOanda live{"live-token"}, practice{"practice-token"};
  testing::TestSource test;
  OandaAccounts accounts{{"live", live.url()}, {"practice", practice.url()}};

  // Picks the token that belongs to the account. Tests that need another token or source call
  // `oandaBars` directly.
  Result<Bars> get(const std::string& timeframe, std::int64_t start, std::int64_t end,
                   const std::string& account = "live", const std::string& price = "",
                   const std::string& symbol = "EURUSD") {
    std::string token = account == "practice" ? "practice-token" : "live-token";
    return oandaBars(test.source, accounts, symbol, timeframe, start, end, token, account, price);
  }
};

TEST_F(OandaBars, PagesForwardFromASecondAfterTheLastCandle) {
  auto bars = get("1m", kJan1st2024, kJan1st2024 + 7 * kDay);
  ASSERT_TRUE(bars) << bars.error().message;
  ASSERT_GE(live.requestCount(), 2u);
  // The parameters are expected in alphabetical order, not in the order `oandaBars` lists them.
  EXPECT_EQ(live.requests()[0],
            "/v3/instruments/EUR_USD/candles?count=5000&from=2024-01-01T00:00:00Z&granularity=M1&price=M");
  std::int64_t lastOfFirst = (*bars)[4999].T;
  // Index 4999 is the 5000th minute: 4999 = 3 × 1440 + 11 × 60 + 19, so it opens on the fourth day
  // at 11:19.
  EXPECT_EQ(lastOfFirst, kJan1st2024 + 3 * kDay + 11 * 3600 + 19 * 60);
  EXPECT_EQ(live.param(1, "from"), "2024-01-04T11:19:01Z");
  // The weekend is a gap, the last candle opens at the end of the range at the latest.
  EXPECT_LT(bars->size(), 7u * 1440);
  // The end of the range is inclusive for the time a candle opens.
  EXPECT_EQ(bars->back().T, kJan1st2024 + 7 * kDay);
  // The pause between two full pages, as opposed to the longer waits on a rate limit.
  EXPECT_EQ(test.pauses[0], 200ms);
}

// The range ends at 23:59:59, so the hourly candles from 00:00 to 23:00 stay and the one at
// midnight goes.
TEST_F(OandaBars, CandlesAfterTheRangeAreDropped) {
  auto bars = get("1h", kJan1st2024, kJan1st2024 + kDay - 1);
  ASSERT_TRUE(bars);
  EXPECT_EQ(bars->size(), 24u);
  // A full page goes on from its last kept candle; the next page has nothing in the range.
  EXPECT_EQ(live.requestCount(), 2u);
}

TEST_F(OandaBars, PracticeAccountAndPriceComponent) {
  auto mid = get("1h", kJan1st2024, kJan1st2024 + kDay - 1);
  auto bid = get("1h", kJan1st2024, kJan1st2024 + kDay - 1, "practice", "b");
  ASSERT_TRUE(mid);
  ASSERT_TRUE(bid) << bid.error().message;
  EXPECT_EQ(practice.param(0, "price"), "B");
  // The same candle read from "mid" and from "bid" differs by half of the fake's spread; equal
  // values would mean that the price letter had no effect.
  EXPECT_NEAR((*mid)[0].O - (*bid)[0].O, 0.00005, 1e-9);
  // The volume sits beside the price object in a candle, so it is there for every component.
  EXPECT_GT((*bid)[0].V, 0);
}

TEST_F(OandaBars, ChecksBeforeAnyRequest) {
  struct Case {
    const char *account, *price, *message;
  } cases[] = {
      {"demo", "", "--account has to be live or practice"},
      {"live", "X", "--price has to be M (mid), B (bid) or A (ask)"},
      {"live", "MB", "--price has to be M (mid), B (bid) or A (ask)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto bars = get("1h", kJan1st2024, kJan1st2024 + kDay, c.account, c.price);
    ASSERT_FALSE(bars);
    EXPECT_EQ(bars.error().message, c.message);
  }
  auto timeframe = get("3m", kJan1st2024, kJan1st2024 + kDay);
  ASSERT_FALSE(timeframe);
  EXPECT_EQ(timeframe.error().message, "OANDA has no 3m candles: use 1m, 5m, 15m, 30m, 1h, 4h, 1D or 1W");
  // Neither server saw a request, so each of these refusals came from the arguments alone.
  EXPECT_EQ(live.requestCount() + practice.requestCount(), 0u);
}

TEST_F(OandaBars, RefusalsOfTheApi) {
  // The message shows the name as it was sent, with the underscore removed because nine characters
  // aren't split as a pair.
  auto instrument = get("1h", kJan1st2024, kJan1st2024 + kDay, "live", "", "SPX500_USD");
  ASSERT_FALSE(instrument);
  EXPECT_EQ(instrument.error().message,
            "OANDA: Invalid value specified for 'instrument' (instrument SPX500USD)");
  // A live token on the practice account, which `get` would never send.
  auto token = oandaBars(test.source, accounts, "EURUSD", "1h", kJan1st2024, kJan1st2024 + kDay, "live-token",
                         "practice", "");
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().message,
            "OANDA didn't accept that token. Check it, and use --account practice for a demo account");
}

TEST_F(OandaBars, RateLimitRepeatsThePage) {
  live.rateLimit({1});
  // With no candles after the range the page comes back short and ends the download. The two
  // requests are thus the limited one and its repeat.
  live.latest(kJan1st2024 + kDay - 1);
  auto bars = get("1h", kJan1st2024, kJan1st2024 + kDay - 1);
  ASSERT_TRUE(bars);
  EXPECT_EQ(bars->size(), 24u);
  EXPECT_EQ(live.requestCount(), 2u);
  EXPECT_EQ(live.param(0, "from"), live.param(1, "from"));
  // The usual wait without a Retry-After. The 200 ms pause is missing because a short page leaves
  // the loop before it.
  EXPECT_EQ(test.pauses, std::vector<std::chrono::milliseconds>{2s});
}

TEST_F(OandaBars, RateLimitsObeyRetryAfterAndAreCapped) {
  live.rateLimit({1}, "5");
  live.latest(kJan1st2024 + kDay - 1);
  auto bars = get("1h", kJan1st2024, kJan1st2024 + kDay - 1);
  ASSERT_TRUE(bars);
  EXPECT_EQ(test.pauses, std::vector<std::chrono::milliseconds>{5s});
  EXPECT_NE(test.out.str().find("  OANDA asked to slow down: waiting 5 s…\n"), std::string::npos);

  std::set<int> all;
  for (int i = 1; i <= 20; ++i) all.insert(i);
  // More limited requests than the waits allowed, so the download has to give up by itself.
  live.rateLimit(all);
  // A fresh source, so that its pauses don't include the 5 s from above.
  testing::TestSource paced;
  auto capped = oandaBars(paced.source, accounts, "EURUSD", "1h", kJan1st2024, kJan1st2024 + kDay - 1,
                          "live-token", "live", "");
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().message, "OANDA kept asking to slow down. Try again in a few minutes.");
  // Ten waits of 2 s, and the next limit is an error.
  EXPECT_EQ(paced.pauses, std::vector<std::chrono::milliseconds>(10, 2s));
}

TEST_F(OandaBars, NetworkErrorsHideTheToken) {
  // Nothing is expected to listen on this port, so the request fails without any HTTP status.
  accounts["live"] = "http://127.0.0.1:1";
  auto bars =
      oandaBars(test.source, accounts, "EURUSD", "1h", kJan1st2024, kJan1st2024 + kDay, "tok", "live", "");
  ASSERT_FALSE(bars);
  EXPECT_TRUE(
      bars.error().message.starts_with("OANDA: Get \"http://127.0.0.1:1/v3/instruments/EUR_USD/candles?"))
      << bars.error().message;
}

TEST(OandaInstrument, Names) {
  EXPECT_EQ(oandaInstrument("EURUSD"), "EUR_USD");
  EXPECT_EQ(oandaInstrument("eur_usd"), "EUR_USD");
  EXPECT_EQ(oandaInstrument("EUR/USD"), "EUR_USD");
  // Nine characters without the underscore, so none is put back.
  EXPECT_EQ(oandaInstrument("SPX500_USD"), "SPX500USD");
}

}  // namespace
}  // namespace vc
