/*
 * Runs getJSON against a local fake market to pin which answers become errors and which come back
 * as a status, ends a waiting request with a stop, and checks hideSecret on plain text. The stop
 * request is shared by the whole process, so the test that raises it clears it before and after.
 */
#include "download/fetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/signals.h"
#include "testing/fake_markets.h"

namespace vc {
namespace {

TEST(DoJson, UndecodableBodiesAreErrorsOnlyBelow300) {
  testing::FakeBinanceKlines fake;
  auto http = newHttpClient(std::chrono::seconds(10));
  // With a decoder that refuses every body, the status alone decides between an error and a
  // result.
  auto never = [](std::string&) { return false; };
  auto ok =
      getJSON(*http, fake.url() + "/api/v3/klines?symbol=BTCUSDT&interval=1m&limit=2", "Binance", never);
  ASSERT_FALSE(ok);
  EXPECT_TRUE(ok.error().message.starts_with("Binance: unexpected answer: [[")) << ok.error().message;
  // doJSON quotes at most the first 80 bytes of the body.
  EXPECT_LE(ok.error().message.size(), std::string("Binance: unexpected answer: ").size() + 80);
  auto refused = getJSON(*http, fake.url() + "/api/v3/klines?symbol=NOPE&interval=1m", "Binance", never);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  fake.rateLimit({3}, "12");
  auto limited = getJSON(*http, fake.url() + "/api/v3/klines?symbol=BTCUSDT&interval=1m", "Binance", never);
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->status, 429);
  EXPECT_EQ(limited->retryAfter, "12");
}

TEST(DoJson, StopEndsAWaitForASlowServer) {
  clearStopRequest();
  testing::FakeBinanceKlines fake;
  std::atomic<bool> answered{false};
  fake.onRequest([&](int) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    answered = true;
  });
  // The stop comes at 200 ms, long before the server's 2 seconds are over.
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    requestStop();
  });
  auto http = newHttpClient(std::chrono::seconds(30));
  auto result = getJSON(*http, fake.url() + "/api/v3/klines?symbol=BTCUSDT&interval=1m", "Binance", nullptr);
  EXPECT_FALSE(answered);  // the call came back before the server answered
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.ends_with(": stopped")) << result.error().message;
  stopper.join();
  clearStopRequest();
}

TEST(HideSecret, PlainAndEscaped) {
  // Escaped for a query, a+b/c reads a%2Bb%2Fc; both spellings have to go.
  EXPECT_EQ(hideSecret("key a+b/c and a%2Bb%2Fc", "a+b/c"), "key … and …");
  EXPECT_EQ(hideSecret("nothing here", ""), "nothing here");
}

}  // namespace
}  // namespace vc
