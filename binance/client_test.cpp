/*
 * Tests the Binance client at three levels. Query building and error wording are called directly
 * as plain functions. Requests and failed answers go through a recording HTTP client that sends
 * nothing. Signing, clock correction and rate limits run over the real HTTP client against a fake
 * Binance server, which judges each request itself.
 */
#include "binance/client.h"

#include <gtest/gtest.h>

#include "platform/crypto.h"
#include "testing/fake_binance.h"

namespace vc {
namespace {

using testing::FakeBinance;
using testing::FakeBinanceAccount;

// Records what would be sent and answers with a canned answer.
struct RecordingHttp : HttpClient {
  // The default is a successful empty object; a test assigns another answer, or a failure, before
  // its call.
  Result<HttpAnswer> answer = HttpAnswer{200, {}, "{}", false};
  std::vector<HttpRequest> sent;
  Result<HttpAnswer> send(const HttpRequest& request) override {
    sent.push_back(request);
    return answer;
  }
};

TEST(BinanceQuery, SortsNamesAndSignsEverythingBeforeTheSignature) {
  // The caller's timestamp of "1" has to give way to the one passed for signing.
  std::string query = bnQuery({{"symbol", {"BTCUSDT"}}, {"limit", {"1000"}}, {"timestamp", {"1"}}},
                              Signing::Signed, 1700000000123, "secret");
  // recvWindow falls between limit and symbol, which shows that the added parameters are sorted in
  // with the rest and not appended.
  std::string head = "limit=1000&recvWindow=10000&symbol=BTCUSDT&timestamp=1700000000123";
  ASSERT_EQ(query.substr(0, head.size()), head);
  EXPECT_EQ(query.substr(head.size()), "&signature=" + toHex(hmacSha256("secret", head)));
}

TEST(BinanceQuery, EscapesAsAFormAndRepeatsNamesWithSeveralValues) {
  // The two values of "b" keep their given order while the names are sorted. A space becomes a
  // plus sign, and "ä" is escaped as its two UTF-8 bytes.
  EXPECT_EQ(bnQuery({{"b", {"x y", "ä&"}}, {"a", {"1"}}}, Signing::Unsigned, 0, ""), "a=1&b=x+y&b=%C3%A4%26");
  EXPECT_EQ(bnQuery({}, Signing::Unsigned, 0, ""), "");
}

// The cases cover each source of the message: Binance's own text, the fixed sentence for 451 and
// 403, and the reason phrase. The 403 case has a text of its own, which must not be replaced by
// the fixed sentence.
TEST(BinanceError, WordsTheAnswer) {
  struct Case {
    int status;
    std::string body;
    std::string text;
    int code;
  } cases[] = {
      {451, "", "Binance: Binance isn't available from this connection (code 0)", 0},
      {403, R"({"code":-2015,"msg":"Not for you."})", "Binance: Not for you. (code -2015)", -2015},
      {429, "", "Binance: 429 Too Many Requests (code 0)", 0},
      {400, R"({"code":-1121,"msg":"Invalid symbol."})", "Binance: Invalid symbol. (code -1121)", -1121},
      {502, "<html>bad gateway</html>", "Binance: 502 Bad Gateway (code 0)", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    Error error = bnError(c.status, c.body);
    EXPECT_EQ(error.message, c.text);
    EXPECT_EQ(error.binanceCode, c.code);
    EXPECT_FALSE(error.isApiError());
  }
}

TEST(BinanceClient, UnsignedRequestHasALoneQuestionMarkAndTheKeyHeader) {
  auto http = std::make_shared<RecordingHttp>();
  bnClient client{http, "the-key", "the-secret", "https://spot.test", "https://futures.test"};
  ASSERT_TRUE(client.get(client.spotBase, "/api/v3/time", {}, Signing::Unsigned));
  ASSERT_EQ(http->sent.size(), 1u);
  const HttpRequest& sent = http->sent[0];
  // The question mark stays even when the query is empty.
  EXPECT_EQ(sent.url, "https://spot.test/api/v3/time?");
  EXPECT_EQ(sent.maxAnswerBytes, 16u * 1024 * 1024);
  // The sent headers are put into an answer only to use its lookup by name.
  HttpAnswer headers{0, sent.headers, "", false};
  EXPECT_EQ(headers.header("X-MBX-APIKEY"), "the-key");
  EXPECT_TRUE(headers.header("User-Agent").starts_with("VelmoraCharts-Windows/"));
}

TEST(BinanceClient, ReportsTransportFailuresAndUnreadableAnswers) {
  auto http = std::make_shared<RecordingHttp>();
  bnClient client{http, "k", "s", "https://spot.test", "https://futures.test"};
  http->answer = fail("GET https://spot.test/api/v3/account: connection refused");
  auto unreachable = client.get(client.spotBase, "/api/v3/account", {}, Signing::Signed);
  ASSERT_FALSE(unreachable);
  // The method and address at the front of the transport error are dropped, leaving just the
  // reason.
  EXPECT_EQ(unreachable.error().message, "couldn't reach Binance (connection refused)");

  // The status is 200 here, so it is the decoding of the cut body that has to fail.
  http->answer = HttpAnswer{200, {}, "{\"cut", true};
  EXPECT_FALSE(client.get(client.spotBase, "/api/v3/account", {}, Signing::Signed));
}

TEST(BinanceClient, KeepsClockOffsetWhenTheTimeRequestFails) {
  auto http = std::make_shared<RecordingHttp>();
  bnClient client{http, "k", "s", "https://spot.test", "https://futures.test"};
  client.clockOffset = 0;
  http->answer = HttpAnswer{500, {}, "", false};
  client.syncClock();
  EXPECT_EQ(client.clockOffset, 0);
  // The request succeeds this time, but a server time of 0 is refused. Taken as real, it would set
  // the offset to minus the whole Unix time.
  http->answer = HttpAnswer{200, {}, R"({"serverTime":0})", false};
  client.syncClock();
  EXPECT_EQ(client.clockOffset, 0);
}

// Holds a fake server with one account, whose key and secret are the defaults of client(). Each
// call of client() builds a new client, so a measured clockOffset lasts only if the test keeps the
// object, as the clock test does.
class BinanceClientAgainstFake : public ::testing::Test {
 protected:
  BinanceClientAgainstFake() {
    FakeBinanceAccount account;
    account.secret = "s3cr3t-0123456789abcdef";
    fake.addAccount("key-0123456789abcdefgh", account);
  }
  bnClient client(std::string key = "key-0123456789abcdefgh",
                  std::string secret = "s3cr3t-0123456789abcdef") {
    return bnClient{newHttpClient(std::chrono::seconds(10)), key, secret, fake.spotUrl(), fake.futuresUrl()};
  }
  FakeBinance fake;
};

TEST_F(BinanceClientAgainstFake, SignedRequestIsAccepted) {
  auto answer =
      client().get(fake.spotUrl(), "/api/v3/account", {{"omitZeroBalances", {"true"}}}, Signing::Signed);
  ASSERT_TRUE(answer) << answer.error().message;
  auto seen = fake.requestsTo("/api/v3/account");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].params.at("recvWindow"), "10000");
}

TEST_F(BinanceClientAgainstFake, RefusesAWrongKeyOrSecret) {
  auto badKey = client("unknown-key-0123456789").checkReadOnly();
  // An unknown key and a wrong secret must stay distinguishable by Binance's code.
  ASSERT_FALSE(badKey);
  EXPECT_EQ(badKey.error().binanceCode, -2015);
  auto badSecret = client("key-0123456789abcdefgh", "wrong-secret-0123456789").checkReadOnly();
  ASSERT_FALSE(badSecret);
  EXPECT_EQ(badSecret.error().binanceCode, -1022);
}

TEST_F(BinanceClientAgainstFake, AClockThirtySecondsOffWorksOnceMeasured) {
  // Thirty seconds is well past the 10-second window of a signed request. Both signs are tried
  // because a timestamp may be too old or too far ahead.
  for (std::int64_t offset : {30000, -30000}) {
    SCOPED_TRACE(offset);
    fake.setClockOffset(offset);
    bnClient c = client();
    auto before = c.checkReadOnly();
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error().binanceCode, -1021);
    c.syncClock();
    // The tolerance of 2000 ms allows for the time the request takes.
    EXPECT_NEAR(static_cast<double>(c.clockOffset), static_cast<double>(offset), 2000.0);
    auto after = c.checkReadOnly();
    EXPECT_TRUE(after) << after.error().message;
  }
}

TEST_F(BinanceClientAgainstFake, RateLimitAnswersBecomeErrors) {
  // The two answers are used up in order, one per request, so the third check at the end succeeds
  // again.
  fake.answerNext({429, "", 7});
  fake.answerNext({418, "", 120});
  auto limited = client().checkReadOnly();
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().binanceCode, -1003);
  EXPECT_TRUE(limited.error().message.starts_with("Binance: Too many requests")) << limited.error().message;
  auto banned = client().checkReadOnly();
  ASSERT_FALSE(banned);
  EXPECT_TRUE(banned.error().message.starts_with("Binance: Way too many requests")) << banned.error().message;
  EXPECT_TRUE(client().checkReadOnly());
}

}  // namespace
}  // namespace vc
