#include "download/binance_bars.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "download/csv.h"
#include "testing/download_test_source.h"
#include "testing/fake_markets.h"
#include "time/clock.h"

namespace vc {
namespace {

using namespace std::chrono_literals;
using testing::FakeBinanceKlines;
using testing::kJan1st2024;

constexpr std::int64_t kDay = 86400;

// The servers must stay declared before `bases`, because members are initialised in declaration
// order and `bases` takes their URLs.
struct BinanceBars : ::testing::Test {
  FakeBinanceKlines spot, data;
  testing::TestSource test;
  std::vector<std::string> bases{spot.url(), data.url()};

  // Reads `bases` at the time of the call, so a test can replace the addresses first.
  Result<Bars> get(const std::string& timeframe, std::int64_t start, std::int64_t end,
                   const std::string& symbol = "BTCUSDT") {
    return binanceBars(test.source, bases, symbol, timeframe, start, end);
  }
};

// 999 minutes after the start is the opening time of the 1000th candle, so a full page that
// reaches the range's end must not cause another request. The second download gets 999 rows, under
// the limit of 1000, and also stops after one.
TEST_F(BinanceBars, ShortRangeTakesOneRequest) {
  auto bars = get("1m", kJan1st2024, kJan1st2024 + 999 * 60);  // 1000 candles, one page
  ASSERT_TRUE(bars) << bars.error().message;
  EXPECT_EQ(bars->size(), 1000u);
  ASSERT_EQ(spot.requestCount(), 1u);
  EXPECT_EQ(spot.requests()[0],
            "/api/v3/klines?endTime=1704127140000&interval=1m&limit=1000&startTime=1704067200000"
            "&symbol=BTCUSDT");

  auto short_ = get("1h", kJan1st2024, kJan1st2024 + 998 * 3600);  // 999 rows
  ASSERT_TRUE(short_);
  EXPECT_EQ(short_->size(), 999u);
  EXPECT_EQ(spot.requestCount(), 2u);
}

TEST_F(BinanceBars, PagesForwardFromTheLastOpeningTime) {
  spot.dropEvery(7);  // missing minutes
  auto bars = get("1m", kJan1st2024, kJan1st2024 + 3 * kDay - 1);
  ASSERT_TRUE(bars) << bars.error().message;
  ASSERT_GE(spot.requestCount(), 4u);
  // Request i continues from the last bar of the page before it: for i = 1 that is bar 999. Bars
  // hold seconds and the request milliseconds, hence the factor of 1000; the added millisecond
  // keeps that candle from being sent twice.
  for (std::size_t i = 1; i < spot.requestCount(); ++i) {
    std::int64_t last = (*bars)[1000 * i - 1].T * 1000;
    EXPECT_EQ(spot.param(i, "startTime"), std::to_string(last + 1));
  }
  std::size_t kept = 0;
  // Counts what the server has left after dropping the minutes whose number divides by 7, so a
  // candle lost or doubled where two pages meet changes the total.
  for (std::int64_t t = kJan1st2024; t < kJan1st2024 + 3 * kDay; t += 60) kept += (t / 60) % 7 != 0;
  EXPECT_EQ(bars->size(), kept);
  for (std::size_t i = 1; i < bars->size(); ++i) ASSERT_LT((*bars)[i - 1].T, (*bars)[i].T);
  EXPECT_EQ(test.pauses, std::vector(spot.requestCount() - 1, std::chrono::milliseconds(250)));
  EXPECT_EQ(data.requestCount(), 0u);
}

// 2500 candles take three pages and so two gaps. The 250 ms run from the start of a request, so
// the time its answer took is deducted: 100 ms leaves a pause of 150 ms, and from 250 ms on no
// pause is recorded at all.
TEST_F(BinanceBars, PagesAreSpacedFromTheStartOfEachRequest) {
  struct Case {
    std::int64_t answerMs;
    std::vector<std::chrono::milliseconds> pauses;
  } cases[] = {{0, {250ms, 250ms}}, {100, {150ms, 150ms}}, {250, {}}, {400, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answerMs);
    testing::TestSource paced;
    spot.onRequest([&](int) { paced.nowMs += c.answerMs; });
    auto bars = binanceBars(paced.source, bases, "BTCUSDT", "1m", kJan1st2024, kJan1st2024 + 2499 * 60);
    ASSERT_TRUE(bars) << bars.error().message;
    EXPECT_EQ(paced.pauses, c.pauses);
  }
  // The callback holds a reference to `paced`, which ended with the loop, so it must not stay
  // installed.
  spot.onRequest(nullptr);
}

// Ten years of minutes would be 4930320 bars, so the cap of 1048576 applies. A part of a candle at
// the end counts as one more: the daily range spans 3423.8 days and gives 3424. An end before the
// first bar gives 0 rather than a huge unsigned number.
TEST(BinanceReservation, FromTheFirstBarToTheEndAtMostTwoToTheTwentieth) {
  constexpr std::int64_t kListed2017 = 1502942400, kJan1st2027 = 1798761600, kYear = 365 * kDay;
  EXPECT_EQ(barsToReserve(kListed2017, kJan1st2027, 60), std::size_t{1} << 20);
  EXPECT_EQ(barsToReserve(kJan1st2024, kJan1st2024 + kYear - 1, 60), 525600u);
  EXPECT_EQ(barsToReserve(kListed2017, kJan1st2027, 86400), 3424u);
  EXPECT_EQ(barsToReserve(kJan1st2024, kJan1st2024 - 1, 60), 0u);
}

// A day of minutes is 1440 rows, two pages. Both come from the second address, beginning again at
// the range's start, while the first is asked just once.
TEST_F(BinanceBars, RegionalRefusalMovesToTheMarketDataAddressForGood) {
  spot.refuseAll(451);
  auto bars = get("1m", kJan1st2024, kJan1st2024 + kDay - 1);
  ASSERT_TRUE(bars) << bars.error().message;
  EXPECT_EQ(bars->size(), 1440u);
  EXPECT_EQ(spot.requestCount(), 1u);
  EXPECT_EQ(data.requestCount(), 2u);
  EXPECT_EQ(data.param(0, "startTime"), std::to_string(kJan1st2024 * 1000));
}

// The two statuses differ to show which one is reported: that of the last address tried.
TEST_F(BinanceBars, RefusalEverywhereIsReportedWithItsStatus) {
  spot.refuseAll(403);
  data.refuseAll(451);
  auto bars = get("1m", kJan1st2024, kJan1st2024 + kDay - 1);
  ASSERT_FALSE(bars);
  EXPECT_EQ(bars.error().message, "Binance answered HTTP 451");
}

TEST_F(BinanceBars, UnreachableAddressesAreReported) {
  bases = {"http://127.0.0.1:1", "http://127.0.0.1:1"};
  auto bars = get("1m", kJan1st2024, kJan1st2024 + kDay - 1);
  ASSERT_FALSE(bars);
  EXPECT_TRUE(bars.error().message.starts_with("Binance: Get \"http://127.0.0.1:1/api/v3/klines?"))
      << bars.error().message;
}

// The third request is refused, so the third and fourth (indexes 2 and 3) must ask for the same
// startTime. The first two pauses are the ordinary spacing, which puts the wait at index 2.
TEST_F(BinanceBars, RateLimitWaitsAndRepeatsTheSamePage) {
  spot.rateLimit({3});
  auto bars = get("1m", kJan1st2024, kJan1st2024 + 3 * kDay - 1);
  ASSERT_TRUE(bars) << bars.error().message;
  EXPECT_EQ(bars->size(), 3 * 1440u);
  EXPECT_EQ(spot.param(2, "startTime"), spot.param(3, "startTime"));
  EXPECT_EQ(test.pauses[2], 30s);
}

// The second request is refused in each case, so pause 0 is the spacing after the first page and
// pause 1 the wait under test.
TEST_F(BinanceBars, EachWaitIsTheOneAskedForAndSaid) {
  struct Case {
    const char* name;
    int status;
    std::string retryAfter;
    std::chrono::milliseconds pause;
  } cases[] = {
      {"Retry-After obeyed", 429, "7", 7s},
      {"429 without Retry-After", 429, "", 30s},
      {"a short ban", 418, "90", 90s},
      {"418 without Retry-After: the shortest ban", 418, "", 120s},
      {"a wait of none still waits a second", 429, "0", 1s},
      {"a date is not a number of seconds", 429, "Wed, 21 Oct 2026 07:28:00 GMT", 30s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBinanceKlines limited;
    testing::TestSource paced;
    limited.answerWith({2}, {c.status, R"({"code":-1003,"msg":"Way too many requests."})", c.retryAfter});
    auto bars =
        binanceBars(paced.source, {limited.url()}, "BTCUSDT", "1m", kJan1st2024, kJan1st2024 + 2 * kDay - 1);
    ASSERT_TRUE(bars) << bars.error().message;
    EXPECT_EQ(bars->size(), 2 * 1440u);
    EXPECT_EQ(limited.param(1, "startTime"), limited.param(2, "startTime"));
    ASSERT_GE(paced.pauses.size(), 2u);
    EXPECT_EQ(paced.pauses[1], c.pause);
    std::string said = fmt::format("  Binance asked to slow down: waiting {} s…\n",
                                   std::chrono::duration_cast<std::chrono::seconds>(c.pause).count());
    EXPECT_NE(paced.out.str().find(said), std::string::npos) << paced.out.str();
  }
}

// Two hours is too long to wait out, unlike the 120 s above. The only pause is the spacing between
// the two requests, and the message gives the end of the ban as a local time, counted from the
// source's clock.
TEST_F(BinanceBars, ALongBanEndsTheDownloadAtOnce) {
  spot.answerWith(
      {2}, {418, R"({"code":-1003,"msg":"Way too many requests; IP banned until 1767276000000."})", "7200"});
  auto bars = get("1m", kJan1st2024, kJan1st2024 + 3 * kDay - 1);
  ASSERT_FALSE(bars);
  EXPECT_EQ(bars.error().message,
            "Binance has paused this connection for 2 h (too many requests). Try again after " +
                localClock(test.unixNow + 7200) + ".");
  EXPECT_EQ(spot.requestCount(), 2u);  // asked again during a ban, Binance bans for longer
  EXPECT_EQ(test.pauses, std::vector<std::chrono::milliseconds>{250ms});
}

// Ten refusals in a row are still waited out; the eleventh ends the download without another
// pause, hence 11 requests and 10 waits. The last case has 16 refusals in total but no more than 8
// in a row, as request 9 is answered.
TEST_F(BinanceBars, TenWaitsInARowWithoutAPageEndTheDownload) {
  std::set<int> tenThenPages, elevenInARow, eightThenAPageThenEight;
  for (int i = 1; i <= 10; ++i) tenThenPages.insert(i);
  for (int i = 1; i <= 11; ++i) elevenInARow.insert(i);
  for (int i = 1; i <= 17; ++i)
    if (i != 9) eightThenAPageThenEight.insert(i);
  struct Case {
    const char* name;
    std::set<int> limited;
    bool ends;
  } cases[] = {{"ten waits", tenThenPages, false},
               {"eleven refusals", elevenInARow, true},
               {"a page between starts the count again", eightThenAPageThenEight, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBinanceKlines limited;
    testing::TestSource paced;
    limited.rateLimit(c.limited, "1");
    auto bars =
        binanceBars(paced.source, {limited.url()}, "BTCUSDT", "1m", kJan1st2024, kJan1st2024 + 2 * kDay - 1);
    if (!c.ends) {
      ASSERT_TRUE(bars) << bars.error().message;
      EXPECT_EQ(bars->size(), 2 * 1440u);
      continue;
    }
    ASSERT_FALSE(bars);
    EXPECT_EQ(bars.error().message, "Binance kept asking to slow down. Try again in a few minutes.");
    EXPECT_EQ(limited.requestCount(), 11u);
    EXPECT_EQ(paced.pauses, std::vector<std::chrono::milliseconds>(10, 1s));
  }
}

// The text after the prefix is the `msg` of the answer's body, and the two pages already read are
// not returned as a partial result.
TEST_F(BinanceBars, ARefusalAfterPagesSaysBinancesOwnWords) {
  spot.answerWith({3}, {400, R"({"code":-1130,"msg":"Data sent for parameter 'endTime' is not valid."})"});
  auto bars = get("1m", kJan1st2024, kJan1st2024 + 3 * kDay - 1);
  ASSERT_FALSE(bars);
  EXPECT_EQ(bars.error().message, "Binance: Data sent for parameter 'endTime' is not valid.");
}

TEST_F(BinanceBars, UnknownSymbolAndTimeframe) {
  auto symbol = get("1m", kJan1st2024, kJan1st2024 + kDay, "FOOBAR");
  ASSERT_FALSE(symbol);
  EXPECT_EQ(symbol.error().message, "Binance doesn't know FOOBAR (try BTCUSDT, ETHUSDT…)");
  auto timeframe = get("3d", kJan1st2024, kJan1st2024 + kDay);
  ASSERT_FALSE(timeframe);
  EXPECT_EQ(timeframe.error().message, "Binance has no 3d candles: use 1m, 5m, 15m, 30m, 1h, 4h, 1D or 1W");
  // One request for two failed downloads: the unknown symbol had to be asked about, while the
  // timeframe was turned down before anything was sent. Case matters, as 3d fails and 3D below
  // works.
  EXPECT_EQ(spot.requestCount(), 1u);
  EXPECT_TRUE(get("3D", kJan1st2024, kJan1st2024 + 90 * kDay));
}

// The range covers two days but the symbol exists only on the second, so 24 hourly bars remain.
// The last opens one hour before the range's end, not on it.
TEST_F(BinanceBars, EndsWhereTheSymbolIsListedAndAtTheRangeEnd) {
  spot.listedFrom(kJan1st2024 + kDay);
  auto bars = get("1h", kJan1st2024, kJan1st2024 + 2 * kDay - 1);
  ASSERT_TRUE(bars);
  ASSERT_EQ(bars->size(), 24u);
  EXPECT_EQ(bars->front().T, kJan1st2024 + kDay);
  EXPECT_EQ(bars->back().T, kJan1st2024 + 2 * kDay - 3600);
}

// The three rows give two bars: the second has too few elements and is left out, yet still counts
// in `page.rows`. In the third, values that are neither numbers nor numeric texts become 0 and the
// row is kept.
TEST(ReadKlines, PricesAsTextsOrNumbers) {
  std::string body =
      R"([[1704067200000,"42283.58000000","42554.57","42261.02",42475.23,"1271.68108",1704067259999,"x"],)"
      R"([1704067260000,"1","2"],["bad",true,null,"x","4","5"]])";
  // Room for simdjson to read past the end of the text, which readKlines requires of its caller.
  body.reserve(body.size() + 64);
  Bars bars;
  KlinePage page;
  ASSERT_TRUE(readKlines(body, bars, page));
  EXPECT_EQ(page.rows, 3u);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0], (bar{1704067200, 42283.58, 42554.57, 42261.02, 42475.23, 1271.68108}));
  EXPECT_EQ(bars[1], (bar{0, 0, 0, 0, 4, 5}));
  std::string line;
  appendBarLine(line, bars[0]);
  EXPECT_EQ(line, "1704067200,42283.58,42554.57,42261.02,42475.23,1271.68108\n");

  std::string object = R"({"code":-1121,"msg":"Invalid symbol."})";
  object.reserve(object.size() + 64);
  EXPECT_FALSE(readKlines(object, bars, page));
}

// Converting a double outside the range of int64 is undefined behaviour in C++, so such times must
// be caught before the cast; both signs are tried.
TEST(ReadKlines, OpeningTimesBeyond64BitsReadAsZero) {
  std::string body = R"([[1e300,"1","1","1","1","1"],[-1e300,"1","1","1","1","1"]])";
  body.reserve(body.size() + 64);
  Bars bars;
  KlinePage page;
  ASSERT_TRUE(readKlines(body, bars, page));
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].T, 0);
  EXPECT_EQ(bars[1].T, 0);
}

// The stop arrives while the second of several pages is being served, and no third request may
// follow it.
TEST_F(BinanceBars, StopEndsTheDownload) {
  spot.onRequest([](int number) {
    if (number == 2) requestStop();
  });
  auto bars = get("1m", kJan1st2024, kJan1st2024 + 3 * kDay - 1);
  ASSERT_FALSE(bars);
  EXPECT_EQ(bars.error().message, kStoppedMessage);
  EXPECT_EQ(spot.requestCount(), 2u);
}

}  // namespace
}  // namespace vc
