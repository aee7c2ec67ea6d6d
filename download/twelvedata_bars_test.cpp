/*
 * Runs twelveDataBars against a fake server and a test source that records the pauses asked for.
 * The tests look at both sides: the parameters of each request the server got, and the bars, error
 * sentence, pauses and progress text that came out. Request numbers start at 0 in param but at 1
 * in rateLimit and answerWith.
 */
#include "download/twelvedata_bars.h"

#include <gtest/gtest.h>

#include "testing/download_test_source.h"
#include "testing/fake_markets.h"
#include "time/clock.h"

namespace vc {
namespace {

using namespace std::chrono_literals;
using testing::FakeTwelveData;
using testing::kJan1st2024;

constexpr std::int64_t kDay = 86400, kJan1st2025 = 1735689600;

// GoogleTest builds this anew for each test, so request counts and recorded pauses start empty.
// The default key of `get` is the one the fake server accepts.
struct TwelveDataBars : ::testing::Test {
  FakeTwelveData api{"good-key"};
  testing::TestSource test;

  Result<Bars> get(const std::string& symbol, const std::string& timeframe, std::int64_t start,
                   std::int64_t end, const std::string& key = "good-key") {
    return twelveDataBars(test.source, api.url(), symbol, timeframe, start, end, key);
  }
};

TEST_F(TwelveDataBars, YearOfHoursPagesBackwards) {
  auto bars = get("EURUSD", "1h", kJan1st2024, kJan1st2025 - 1);
  ASSERT_TRUE(bars) << bars.error().message;
  // The first page is full with 5000 bars; the second holds the remaining 1200 or so and, being
  // short, ends the paging.
  ASSERT_EQ(api.requestCount(), 2u);  // about 6200 weekday hours
  EXPECT_EQ(api.param(0, "symbol"), "EUR/USD");
  EXPECT_EQ(api.param(0, "outputsize"), "5000");
  EXPECT_EQ(api.param(0, "timezone"), "UTC");
  EXPECT_EQ(api.param(0, "start_date"), "2024-01-01 00:00:00");
  EXPECT_EQ(api.param(0, "end_date"), "2024-12-31 23:59:59");
  // The start stays the same in every request; only the end moves back.
  EXPECT_EQ(api.param(1, "start_date"), "2024-01-01 00:00:00");
  // The second page ends a second before the oldest bar of the first.
  std::int64_t oldestOfFirst = (*bars)[bars->size() - 5000].T;
  EXPECT_EQ(api.param(1, "end_date"), utcSecond(oldestOfFirst - 1));
  for (std::size_t i = 1; i < bars->size(); ++i) ASSERT_LT((*bars)[i - 1].T, (*bars)[i].T);
  EXPECT_EQ(bars->front().T, kJan1st2024);  // a Monday
  EXPECT_EQ(bars->front().V, 0);            // forex has no volume
  // One pause, between the two requests; none follows the last page. It is the full 8 s because
  // the test clock stood still during the request.
  EXPECT_EQ(test.pauses, std::vector<std::chrono::milliseconds>{8s});
}

TEST_F(TwelveDataBars, PagesAreSpacedFromTheStartOfEachRequest) {
  api.onRequest([this](int) { test.nowMs += 3000; });  // each answer takes 3 s
  auto bars = get("EURUSD", "1h", kJan1st2024, kJan1st2025 - 1);
  api.onRequest(nullptr);
  ASSERT_TRUE(bars) << bars.error().message;
  // The 3 s the answer took are part of the 8 s spacing, so 5 s are left.
  EXPECT_EQ(test.pauses, std::vector<std::chrono::milliseconds>{5s});
}

TEST_F(TwelveDataBars, DailyDatesAreMidnightUtc) {
  // Ends with the last second of 14 January, so 15 January is outside.
  auto bars = get("AAPL", "1D", kJan1st2024, kJan1st2024 + 14 * kDay - 1);
  ASSERT_TRUE(bars) << bars.error().message;
  ASSERT_EQ(bars->size(), 10u);  // two weeks of weekdays
  EXPECT_EQ(bars->front().T, kJan1st2024);
  EXPECT_GT(bars->front().V, 0);
  EXPECT_EQ(api.param(0, "symbol"), "AAPL");
}

TEST_F(TwelveDataBars, HistoryBeyondThePlan) {
  api.earliest(kJan1st2024 + 300 * kDay);
  // The whole range lies before the first day the server has, so no page arrives and the server's
  // own sentence is passed on.
  auto older = get("EURUSD", "1h", kJan1st2024, kJan1st2024 + 200 * kDay);
  ASSERT_FALSE(older);
  EXPECT_EQ(
      older.error().message,
      "Twelve Data: No data is available on the specified dates. Try setting different start/end dates.");

  // After earlier pages the same answer means the series has no older values.
  auto bars = get("EURUSD", "1m", kJan1st2024, kJan1st2024 + 310 * kDay);
  ASSERT_TRUE(bars) << bars.error().message;
  EXPECT_GT(bars->size(), 5000u);
  EXPECT_GE(bars->front().T, kJan1st2024 + 300 * kDay);
}

TEST_F(TwelveDataBars, RefusedKeyAndSymbol) {
  auto key = get("EURUSD", "1h", kJan1st2024, kJan1st2025, "wrong-key");
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().message,
            "Twelve Data didn't accept that key (or your plan doesn't cover this symbol)");
  // Six capital letters, so it is sent as FOO/BAR; the refusal comes from the server.
  auto symbol = get("FOOBAR", "1h", kJan1st2024, kJan1st2025);
  ASSERT_FALSE(symbol);
  EXPECT_TRUE(symbol.error().message.starts_with("Twelve Data: **symbol** or **figi** parameter"))
      << symbol.error().message;
  // Refused by twelveInterval before a request is made.
  auto timeframe = get("EURUSD", "3m", kJan1st2024, kJan1st2025);
  ASSERT_FALSE(timeframe);
  EXPECT_EQ(timeframe.error().message,
            "Twelve Data has no 3m candles: use 1m, 5m, 15m, 30m, 1h, 4h, 1D or 1W");
}

TEST_F(TwelveDataBars, NetworkErrorsHideTheKey) {
  // The + and / of this key change when it is encoded for a URL, while its letters don't, so the
  // search for "secret" below finds either form.
  auto bars = twelveDataBars(test.source, "http://127.0.0.1:1", "EURUSD", "1h", kJan1st2024, kJan1st2025,
                             "secret+key/1");
  ASSERT_FALSE(bars);
  EXPECT_TRUE(bars.error().message.starts_with("Twelve Data: Get \"http://127.0.0.1:1/time_series?apikey=…&"))
      << bars.error().message;
  EXPECT_EQ(bars.error().message.find("secret"), std::string::npos);
}

TEST_F(TwelveDataBars, PerMinuteLimitWaitsAMinuteAndRepeats) {
  // Request 2 is refused and request 3 repeats it, which makes three requests for two pages with
  // the same end date in the last two.
  api.rateLimit({2});
  auto bars = get("EURUSD", "1h", kJan1st2024, kJan1st2025 - 1);
  ASSERT_TRUE(bars) << bars.error().message;
  ASSERT_EQ(api.requestCount(), 3u);
  EXPECT_EQ(api.param(1, "end_date"), api.param(2, "end_date"));
  // First the spacing between pages, then the wait for the limit.
  EXPECT_EQ(test.pauses, (std::vector<std::chrono::milliseconds>{8s, 61s}));
  EXPECT_NE(test.out.str().find("  Twelve Data's per-minute limit: waiting a minute…\n"), std::string::npos);
}

TEST_F(TwelveDataBars, TheDaysLimitEndsAtOnceAndTheMinutesLimitIsCapped) {
  // The HTTP status is 200 here, so the limit shows only in the body. The page already received
  // doesn't count: the result is an error.
  api.answerWith(
      {2}, {200, R"({"code":429,"message":"You have run out of API credits for the day. 801 API credits )"
                 R"(were used, with the current limit being 800. Wait for the next day or consider )"
                 R"(switching to a higher tier plan at https://twelvedata.com/pricing","status":"error"})"});
  auto daily = get("EURUSD", "1h", kJan1st2024, kJan1st2025 - 1);
  ASSERT_FALSE(daily);
  EXPECT_EQ(daily.error().message,
            "your Twelve Data key has used up today's requests. Twelve Data counts them again from midnight "
            "UTC: try again after " +
                localClock(1767312000) + "");  // the midnight after test.unixNow
  EXPECT_EQ(api.requestCount(), 2u);

  FakeTwelveData limited{"good-key"};
  std::set<int> all;
  // More refusals than the download will sit through, so that its own limit ends it.
  for (int i = 1; i <= 20; ++i) all.insert(i);
  limited.rateLimit(all);
  // A source of its own, as the first one already holds a pause from the download above.
  testing::TestSource paced;
  auto capped =
      twelveDataBars(paced.source, limited.url(), "EURUSD", "1h", kJan1st2024, kJan1st2025 - 1, "good-key");
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().message, "Twelve Data kept asking to slow down. Try again in a few minutes.");
  // Ten waits in a row are allowed. The eleventh refusal fails before pausing, hence 11 requests
  // and 10 pauses.
  EXPECT_EQ(limited.requestCount(), 11u);
  EXPECT_EQ(paced.pauses, std::vector<std::chrono::milliseconds>(10, 61s));
}

TEST_F(TwelveDataBars, AnErrorPageOfAnotherServerIsNotAnEndOfTheSeries) {
  // An empty page normally ends a series with success, so the HTTP status has to be checked first
  // for this to fail.
  testing::FakeBinanceKlines elsewhere;  // answers 404 to /time_series, with no JSON
  auto bars =
      twelveDataBars(test.source, elsewhere.url(), "EURUSD", "1h", kJan1st2024, kJan1st2025, "good-key");
  ASSERT_FALSE(bars);
  EXPECT_EQ(bars.error().message, "Twelve Data answered HTTP 404");
}

TEST(TwelveSymbol, SixLettersArePairs) {
  EXPECT_EQ(twelveSymbol("EURUSD"), "EUR/USD");
  EXPECT_EQ(twelveSymbol("XAUUSD"), "XAU/USD");
  EXPECT_EQ(twelveSymbol("AAPL"), "AAPL");
  EXPECT_EQ(twelveSymbol("BTCUSDT"), "BTCUSDT");
  // Six characters, but not all letters; BTCUSDT above has seven.
  EXPECT_EQ(twelveSymbol("SPX500"), "SPX500");
}

}  // namespace
}  // namespace vc
