/*
 * Checks the signed-in and anonymous calls against a real HTTP server on loopback, so headers,
 * redirects, cut bodies and refused connections pass through the actual client. A test first
 * registers routes on the fixture's server, then calls request or post with the fixture's
 * environment, and finally compares the returned value or error with what the handler recorded.
 * The routes are registered for POST, so a call with another method would not reach them. The last
 * test needs no server and checks the text helper alone.
 */
#include "service/request.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/endpoints.h"
#include "core/program_name.h"
#include "testing/loopback_server.h"
#include "testing/other_host.h"
#include "testing/service_env.h"

namespace vc {
namespace {

// GoogleTest builds a new fixture for each test, so routes, the call count and the last request
// don't carry over from one test to the next.
class RequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no test goes on against a server
    // that didn't start.
    ASSERT_TRUE(fake_.start());
    env_ = user_.env(fake_.address());
    env_.token = "secret-token";
  }

  // Answers `path` with this status, body and type, counting the calls.
  void answer(const std::string& path, int status, std::string body, std::string type = "application/json") {
    // Path, status, body and type are captured by value because the handler runs after this method
    // has returned; this is captured for the counter and the last request.
    fake_.server().Post(path, [=, this](const httplib::Request& req, httplib::Response& res) {
      ++calls_;
      // Each call overwrites the one before, so a test reads this after its own call has returned
      // and before making the next.
      last_ = req;
      res.status = status;
      res.set_content(body, type);
    });
  }

  testing::IsolatedUser user_;
  testing::LoopbackServer fake_;
  Env env_;
  // Atomic because the handler counts on a server thread while the test reads the count on its
  // own.
  std::atomic<int> calls_{0};
  httplib::Request last_;
};

// A 401 gets the sign-in text whatever the body says. A 413 gets the plan text only when the body
// has no error code: "too big for you" is replaced, while "up to 50 MB" survives because
// "too_large" comes with it. Otherwise the message wins, then the code, then the HTTP status, and
// blank strings are passed over. The 302 shows that failure starts at 300, not 400.
TEST_F(RequestTest, ErrorAnswersBecomeApiErrors) {
  struct Case {
    int status;
    std::string body;
    std::string want;
  } cases[] = {
      {401, R"({"message":"token revoked"})",
       "this PC's sign-in isn't valid any more. Run " VC_PROGRAM " login"},
      {401, "<html>no</html>", "this PC's sign-in isn't valid any more. Run " VC_PROGRAM " login"},
      {413, R"({"message":"too big for you"})", "that file is bigger than your plan uploads"},
      {413, "", "that file is bigger than your plan uploads"},
      {413, R"({"error":"too_large","message":"up to 50 MB"})", "up to 50 MB"},
      {500, R"({"message":"we broke"})", "we broke"},
      {500, "<html><body>Bad gateway</body></html>", "Velmora Charts answered HTTP 500"},
      {404, R"({"error":"not_found"})", "not_found"},
      {403, R"({"error":"  ","message":"  "})", "Velmora Charts answered HTTP 403"},
      {302, "", "Velmora Charts answered HTTP 302"},
  };
  // Both loops walk the table in the same order from zero, so the fourth case is registered and
  // called as /case3. Paths of their own keep the cases from answering for one another.
  int index = 0;
  for (const auto& c : cases) {
    std::string path = "/case" + std::to_string(index++);
    answer(path, c.status, c.body);
  }
  index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    SCOPED_TRACE(c.body);
    auto got = request(env_, "POST", "/case" + std::to_string(index++));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.want);
    EXPECT_EQ(got.error().httpStatus, c.status);
  }
}

// A wait must be a whole positive number of seconds once trimmed, so the date form and "-5" both
// give 0. The 503 gives 0 despite its valid "30".
TEST_F(RequestTest, ARateLimitCarriesTheWaitItNames) {
  struct Case {
    int status;
    std::string retryAfter;
    int want;
  } cases[] = {
      {429, "120", 120}, {429, " 7 ", 7}, {429, "Wed, 21 Oct 2026 07:28:00 GMT", 0},
      {429, "-5", 0},    {429, "", 0},    {503, "30", 0},  // only a rate limit's wait is taken
  };
  int index = 0;
  for (const auto& c : cases) {
    std::string path = "/limit" + std::to_string(index++);
    fake_.server().Post(path, [=](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      // The empty case sends no header at all, so it covers a 429 that names no wait.
      if (!c.retryAfter.empty()) res.set_header("Retry-After", c.retryAfter);
      res.set_content("{}", "application/json");
    });
  }
  index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.retryAfter);
    auto got = request(env_, "POST", "/limit" + std::to_string(index++));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().httpStatus, c.status);
    EXPECT_EQ(got.error().retryAfterSeconds, c.want);
  }
}

// Compares what the server received, not what the caller built. The nested braces become the JSON
// object with "a" set to 1, and it is written without spaces, hence the exact body text.
TEST_F(RequestTest, SendsTheProgramsHeaders) {
  answer("/api/thing", 200, R"({"ok":true})");
  nlohmann::json got;
  ASSERT_TRUE(request(env_, "POST", "/api/thing", RequestBody::json({{"a", 1}}), &got));
  EXPECT_EQ(got["ok"], true);
  EXPECT_EQ(last_.get_header_value("Authorization"), "Bearer secret-token");
  EXPECT_EQ(last_.get_header_value("x-vx"), "1");
  EXPECT_EQ(last_.get_header_value("User-Agent"), std::string("VelmoraCharts-Windows/") + kVersion);
  EXPECT_EQ(last_.get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(last_.body, R"({"a":1})");
}

TEST_F(RequestTest, BodilessPostHasNoContentType) {
  answer("/auth/device/revoke", 200, "{}");
  ASSERT_TRUE(request(env_, "POST", "/auth/device/revoke"));
  EXPECT_FALSE(last_.has_header("Content-Type")) << last_.get_header_value("Content-Type");
  EXPECT_EQ(last_.body, "");
}

// The same two answers fail or pass depending on whether the caller passes somewhere to put the
// JSON. Without it the body isn't parsed, so a 204 with nothing in it is a plain success. The
// failure isn't an API error, since the service itself reported success.
TEST_F(RequestTest, SuccessBodyMustBeJsonWhenAnAnswerIsWanted) {
  answer("/html", 200, "<html>hello</html>", "text/html");
  answer("/empty", 204, "");
  nlohmann::json got;
  auto html = request(env_, "POST", "/html", {}, &got);
  ASSERT_FALSE(html);
  EXPECT_FALSE(html.error().isApiError());
  EXPECT_FALSE(request(env_, "POST", "/empty", {}, &got));
  EXPECT_TRUE(request(env_, "POST", "/empty"));
  EXPECT_TRUE(request(env_, "POST", "/html"));
}

TEST_F(RequestTest, AnswersAreCutAtEightMebibytes) {
  // Brackets and quotes add four bytes, so this body is 8,388,612 bytes against a limit of
  // 8,388,608.
  std::string big = "[\"" + std::string(kRequestAnswerLimit, 'x') + "\"]";
  answer("/big", 200, big);
  // Taking the four bytes off the filler makes this body exactly the limit, which must still be
  // read whole.
  answer("/fits", 200, "[\"" + std::string(kRequestAnswerLimit - 4, 'x') + "\"]");
  nlohmann::json got;
  auto cut = request(env_, "POST", "/big", {}, &got);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message, kAnswerTooLarge);
  // Deep brackets cut at the limit are refused unread, not parsed eight million levels deep.
  answer("/deep", 200, std::string(kRequestAnswerLimit + 1, '['));
  auto deep = request(env_, "POST", "/deep", {}, &got);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, kAnswerTooLarge);
  ASSERT_TRUE(request(env_, "POST", "/fits", {}, &got));
  EXPECT_EQ(got[0].get<std::string>().size(), kRequestAnswerLimit - 4);
}

// The 500 body is valid JSON with a message, so falling back to the status text proves that a cut
// body is dropped rather than searched.
TEST_F(RequestTest, AnErrorStatusKeepsItsMeaningWhateverTheBodySize) {
  std::string nineMegabytes = R"({"message":")" + std::string(9'000'000, 'x') + "\"}";
  answer("/gone", 401, nineMegabytes);
  answer("/broke", 500, nineMegabytes);
  auto gone = request(env_, "POST", "/gone");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().httpStatus, 401);
  EXPECT_EQ(gone.error().message, "this PC's sign-in isn't valid any more. Run " VC_PROGRAM " login");
  auto broke = request(env_, "POST", "/broke");
  ASSERT_FALSE(broke);
  EXPECT_EQ(broke.error().httpStatus, 500);
  EXPECT_EQ(broke.error().message, "Velmora Charts answered HTTP 500");
}

// At 32 bytes of header and 20,000 rows of 31 bytes, the body is 620,032 bytes. Comparing all of
// it would reveal a piece lost, repeated or reordered while streaming.
TEST_F(RequestTest, StreamsAFileBody) {
  std::string csv = "time,open,high,low,close,volume\n";
  for (int i = 0; i < 20000; ++i) csv += std::to_string(1767225600 + 60 * i) + ",1.1,1.2,1.0,1.15,10\n";
  ASSERT_TRUE(writeFileAtomic(user_.dir() / "a.csv", csv));
  answer("/upload", 200, "{}");
  ASSERT_TRUE(request(env_, "POST", "/upload", RequestBody::streamed(user_.dir() / "a.csv", "text/csv")));
  EXPECT_EQ(last_.body, csv);
  EXPECT_EQ(last_.get_header_value("Content-Type"), "text/csv");
}

TEST_F(RequestTest, NotSignedInSendsNothing) {
  env_.token = "";
  // The route exists so that a call sent by mistake would be counted; without it, a count of zero
  // would prove nothing.
  answer("/x", 200, "{}");
  auto got = request(env_, "POST", "/x");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "this PC isn't signed in to Velmora Charts yet. Run " VC_PROGRAM " login");
  EXPECT_EQ(calls_, 0);
}

// Both kinds of call build this error the same way, so their messages must match. The cause in
// brackets is cut down to its innermost part.
TEST_F(RequestTest, UnreachableServiceIsANetworkError) {
  env_.server = "http://127.0.0.1:" + std::to_string(testing::unusedPort());
  auto got = request(env_, "GET", "/auth/session");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message,
            "couldn't reach Velmora Charts (connection refused). Check your internet connection");
  EXPECT_FALSE(got.error().isApiError());
  auto posted = post(env_, "/auth/device/start", nlohmann::json::object());
  ASSERT_FALSE(posted);
  EXPECT_EQ(posted.error().message, got.error().message);
}

// Here 428 is a value, not an error: the caller needs both the status and the decoded body to tell
// a pending sign-in from a finished one.
TEST_F(RequestTest, PostReturnsEveryStatusAndNoToken) {
  answer("/auth/device/token", 428, R"({"error":"authorization_pending"})");
  nlohmann::json got;
  auto status = post(env_, "/auth/device/token", {{"device_code", "d"}}, &got);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 428);
  EXPECT_EQ(got["error"], "authorization_pending");
  EXPECT_FALSE(last_.has_header("Authorization"));
  EXPECT_FALSE(last_.has_header("x-vx"));
  EXPECT_EQ(last_.get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(last_.body, R"({"device_code":"d"})");

  answer("/huge", 200, "{\"x\":\"" + std::string(kPostAnswerLimit, 'x') + "\"}");
  status = post(env_, "/huge", nlohmann::json::object(), &got);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 200);
  EXPECT_TRUE(got.is_null());  // cut at 1 MiB, so it doesn't decode

  // An empty body is fine when no JSON is asked for, and an empty object is still sent as "{}".
  answer("/start", 200, "");
  status = post(env_, "/start", nlohmann::json::object());
  ASSERT_TRUE(status);
  EXPECT_EQ(last_.body, "{}");
}

// The token is for the service alone: a redirect on its own host keeps it, one to another
// host is followed without it.
TEST_F(RequestTest, ARedirectToAnotherHostCarriesNoToken) {
  testing::OtherHost other;
  // Starts as a word no header would give, so a handler that wasn't reached differs from one
  // reached without a token, which would leave an empty string.
  std::string tokenHere = "none";
  fake_.server().Post("/here", [&](const httplib::Request& req, httplib::Response& res) {
    tokenHere = req.get_header_value("Authorization");
    res.set_content("{}", "application/json");
  });
  // The inner handler copies the target because the parameter is gone once this lambda returns.
  // Status 307 makes the client repeat the POST with its body, which the POST route at /here
  // needs.
  auto redirect = [](std::string to) {
    return [to](const httplib::Request&, httplib::Response& res) {
      res.status = 307;
      res.set_header("Location", to);
    };
  };
  fake_.server().Post("/stay", redirect("/here"));
  fake_.server().Post("/leave", redirect(other.url() + "/elsewhere"));

  EXPECT_TRUE(request(env_, "POST", "/stay", RequestBody::json({{"a", 1}})));
  EXPECT_EQ(tokenHere, "Bearer secret-token");
  EXPECT_TRUE(request(env_, "POST", "/leave", RequestBody::json({{"a", 1}})));
  auto arrivals = other.arrivals();
  // Stops the test before the first arrival is read if there is none.
  ASSERT_EQ(arrivals.size(), 1u);
  EXPECT_EQ(arrivals[0].target, "/elsewhere");
  EXPECT_FALSE(arrivals[0].headers.contains("authorization"));
}

TEST(ShortNetErr, KeepsTheInnermostCause) {
  EXPECT_EQ(shortNetErr(Error{"Get \"https://x\": dial: no such host"}), "no such host");
  EXPECT_EQ(shortNetErr(Error{"plain"}), "plain");
}

}  // namespace
}  // namespace vc
