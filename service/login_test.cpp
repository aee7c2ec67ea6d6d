/*
 * Tests the polling rules, the address check and the sign-in flow against scripted local servers
 * and the development service. The scripted tests set the start and poll answers, run login with
 * FakeClock's hooks and compare the result with the expected output or error and the saved record.
 * FakeClock moves time only in its sleep hook, so a minute of polling takes no real minute. The
 * development service tests add a revocation and a refusal made through the page.
 */
#include "service/login.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/program_name.h"
#include "core/text.h"
#include "devservice/devservice.h"
#include "service/request.h"
#include "store/signin.h"
#include "testing/loopback_server.h"
#include "testing/service_env.h"
#include "time/clock.h"

namespace vc {
namespace {

// Time passes only when the sign-in sleeps; the page opener records what it was given.
struct FakeClock {
  std::int64_t now = 1'800'000'000;
  std::vector<std::int64_t> sleeps;
  std::vector<std::string> opened;
  // The hooks capture this, so the clock must stay in place and outlive them.
  LoginHooks hooks() {
    return {[this](std::chrono::seconds s) { sleeps.push_back(s.count()), now += s.count(); },
            [this] { return now; }, [this](const std::string& a) { opened.push_back(a); }};
  }
};

TEST(LoginRules, PollIntervalAndDeadline) {
  // The pairs lie below, at and above the floor of 3 seconds. The first one names std::pair so
  // that the list's type can be deduced.
  for (auto [asked, want] : {std::pair{0, 3}, {1, 3}, {3, 3}, {5, 5}, {-4, 3}}) {
    SCOPED_TRACE(asked);
    EXPECT_EQ(pollInterval(asked).count(), want);
  }
  // Lifetimes of 0 and 30 are both raised to 60 seconds; 600 is kept.
  EXPECT_EQ(pollDeadline(1000, 0), 1060);
  EXPECT_EQ(pollDeadline(1000, 30), 1060);
  EXPECT_EQ(pollDeadline(1000, 600), 1600);
}

TEST(LoginRules, ApprovalAddressMustBeOnTheService) {
  const std::string server = "https://velmoracharts.com";
  EXPECT_TRUE(approvalAddressOk("https://velmoracharts.com/auth/device?code=AB", server));
  // These fail for another host, another path, a longer host name, a missing question mark, a
  // longer path, an upper-case scheme, an empty text and a missing host.
  for (const char* bad : {"https://evil.example/auth/device?code=AB", "https://velmoracharts.com/other?x",
                          "https://velmoracharts.com.evil.example/auth/device?code=AB",
                          "https://velmoracharts.com/auth/device", "https://velmoracharts.com/auth/devices?x",
                          "HTTPS://velmoracharts.com/auth/device?x", "", "/auth/device?code=AB"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(approvalAddressOk(bad, server));
  }
}

class LoginTest : public ::testing::Test {
 protected:
  // The server already runs when a test adds its handlers, so the answers must be set before login
  // sends its first request.
  void SetUp() override { ASSERT_TRUE(fake_.start()); }
  Env env() { return user_.env(fake_.address()); }
  void answerStart(int status, nlohmann::json body) {
    // The handler runs after this function has returned, so it captures copies of the status and
    // body.
    fake_.server().Post("/auth/device/start", [=](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body.dump(), "application/json");
    });
  }
  // Answers the polls in turn; the last answer repeats.
  void answerPolls(std::vector<std::pair<int, nlohmann::json>> answers) {
    fake_.server().Post("/auth/device/token",
                        [this, answers](const httplib::Request&, httplib::Response& res) {
                          // The index stops at the last entry: with three answers, a fourth poll
                          // gets answers[2] again. The list needs at least one entry, since size()
                          // - 1 wraps around for an empty one.
                          auto& [status, body] = answers[std::min(polls_++, answers.size() - 1)];
                          res.status = status;
                          res.set_content(body.dump(), "application/json");
                        });
  }
  // The approval address is built on the fake's own address, or approvalAddressOk would refuse it.
  // An interval of 0 leaves pollInterval at its minimum of 3 seconds.
  nlohmann::json startAnswer(int interval = 0, int expiresIn = 600) {
    return {{"device_code", "dc"},
            {"user_code", "ABCD-EFGH"},
            {"verification_uri", fake_.address() + "/auth/device?code=ABCD-EFGH"},
            {"interval", interval},
            {"expires_in", expiresIn}};
  }

  testing::IsolatedUser user_;
  testing::LoopbackServer fake_;
  std::size_t polls_ = 0;
  FakeClock clock_;
};

TEST_F(LoginTest, WaitsForApprovalAndKeepsSavedKeys) {
  Env e = env();
  // The record starts with no sign-in, only a key, which has to survive the login.
  ASSERT_TRUE(store(e, {"", "", "", 0, {{"mt5_login", "123"}}}));
  answerStart(200, startAnswer(5));
  answerPolls({{428, {{"error", "authorization_pending"}}},
               {429, {{"error", "slow_down"}}},
               {200, {{"token", "new-token"}, {"expires_in", 3600}, {"name", "Ana"}}}});
  ::testing::internal::CaptureStdout();
  auto token = login(e, clock_.hooks());
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(token) << token.error().message;
  EXPECT_EQ(*token, "new-token");
  // Each of the three polls waits 5 seconds first, and the 429 to the second adds 10 before the
  // third.
  EXPECT_EQ(clock_.sleeps, (std::vector<std::int64_t>{5, 5, 10, 5}));
  EXPECT_EQ(clock_.opened, std::vector<std::string>{fake_.address() + "/auth/device?code=ABCD-EFGH"});
  EXPECT_EQ(out,
            "Sign in this PC\n"
            "  1. A page opens. Sign in with your Ostrala account if it asks.\n"
            "  2. Check it shows this code:  ABCD-EFGH\n"
            "  3. Press \"Allow this PC\".\n"
            "  (If nothing opens, go to " +
                fake_.address() +
                "/auth/device?code=ABCD-EFGH)\n"
                "\nSigned in as Ana.\n");
  EXPECT_EQ(out.find("new-token"), std::string::npos);
  Saved saved = loadSaved(e);
  // The lifetime counts from the approval, not from the start: the sleeps have moved the clock by
  // 25 seconds, and 3600 are added to that.
  EXPECT_EQ(saved, (Saved{"new-token", e.server, "Ana", clock_.now + 3600, {{"mt5_login", "123"}}}));
}

// The code and the name come from the service: neither may steer the console.
TEST_F(LoginTest, TheCodeAndNameArePrintedWithoutControlCharacters) {
  Env e = env();
  nlohmann::json start = startAnswer();
  // An escape sequence that sets the window title in many terminals, ended by the bell character.
  start["user_code"] = "ABCD\x1b]0;pwned\a";
  answerStart(200, start);
  // The name carries the sequence that clears the screen, and then U+009B, a single control
  // character that stands for ESC and [ together.
  answerPolls({{200, {{"token", "new-token"}, {"expires_in", 3600}, {"name", "Ana\x1b[2J\xc2\x9b"}}}});
  ::testing::internal::CaptureStdout();
  auto token = login(e, clock_.hooks());
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(token) << token.error().message;
  // Just the control characters turn into U+FFFD; the rest of each sequence stays as plain text.
  EXPECT_NE(out.find("this code:  ABCD\uFFFD]0;pwned\uFFFD\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nSigned in as Ana\uFFFD[2J\uFFFD.\n"), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

TEST_F(LoginTest, UnstatedLifetimeMeansNoKnownExpiry) {
  Env e = env();
  answerStart(200, startAnswer());
  answerPolls({{200, {{"token", "tok"}}}});
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(login(e, clock_.hooks()));
  EXPECT_TRUE(::testing::internal::GetCapturedStdout().ends_with("\nSigned in.\n"));
  EXPECT_EQ(loadSaved(e).expires, 0);
  // Asked a day later, tokenOf must still give the token, so an expiry of 0 may not count as one
  // that has passed.
  EXPECT_EQ(tokenOf(loadSaved(e), e.server, "", clock_.now + 86400).value(), "tok");
}

TEST_F(LoginTest, FailuresOfTheFlow) {
  // One way for the flow to fail: the answer to the start, the answers to the polls and the exact
  // message login must return.
  struct Case {
    const char* what;
    int startStatus;
    nlohmann::json start;
    std::vector<std::pair<int, nlohmann::json>> polls;
    std::string want;
  } cases[] = {
      {"start refused",
       503,
       {{"message", "busy"}},
       {},
       "Velmora Charts didn't start a sign-in (HTTP 503). Try again in a minute"},
      {"no device code",
       200,
       {{"user_code", "X"}},
       {},
       "Velmora Charts didn't start a sign-in (HTTP 200). Try again in a minute"},
      {"page elsewhere",
       200,
       {{"device_code", "d"}, {"verification_uri", "https://evil.example/auth/device?code=X"}},
       {},
       "Velmora Charts sent an unexpected sign-in address"},
      {"denied", 200, nlohmann::json(), {{403, {{"error", "access_denied"}}}}, std::string(kSignInRefused)},
      {"code refused",
       200,
       nlohmann::json(),
       {{400, {{"error", "expired_token"}}}},
       "the sign-in code ran out. Run " VC_PROGRAM " again to get a new one"},
      {"empty token",
       200,
       nlohmann::json(),
       {{200, {{"token", ""}}}},
       "the sign-in code ran out. Run " VC_PROGRAM " again to get a new one"},
      {"never approved",
       200,
       nlohmann::json(),
       {{428, nlohmann::json::object()}},
       "the sign-in code ran out (10 minutes). Run " VC_PROGRAM " again to get a new one"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own server, so handlers and poll counts don't carry over.
    testing::LoopbackServer fake;
    // A missing start answer means a good one on the fake itself.
    fake.server().Post("/auth/device/start", [&](const httplib::Request&, httplib::Response& res) {
      // A copy, so that filling in a good answer leaves the table of cases unchanged.
      nlohmann::json body = c.start;
      if (body.is_null())
        body = {{"device_code", "d"},
                {"user_code", "X"},
                {"verification_uri", fake.address() + "/auth/device?code=X"},
                {"interval", 0},
                {"expires_in", 30}};
      res.status = c.startStatus;
      res.set_content(body.dump(), "application/json");
    });
    std::size_t polls = 0;
    fake.server().Post("/auth/device/token", [&](const httplib::Request&, httplib::Response& res) {
      // Reached only in cases that list polls, as the others fail at the start; an empty list has
      // no entry to index.
      auto& [status, body] = c.polls[std::min(polls++, c.polls.size() - 1)];
      res.status = status;
      res.set_content(body.dump(), "application/json");
    });
    ASSERT_TRUE(fake.start());
    FakeClock clock;
    ::testing::internal::CaptureStdout();
    auto got = login(user_.env(fake.address()), clock.hooks());
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.want);
    // Without polls the failure comes from startSignIn, before the instructions are printed and
    // the page is opened.
    if (c.polls.empty()) {
      EXPECT_EQ(out, "");
      EXPECT_TRUE(clock.opened.empty());
    }
    if (std::string(c.what) == "never approved") {
      // The lifetime of 30 is raised to 60 and the interval of 0 to 3. The check at second 57
      // still passes, so the last poll falls at second 60.
      EXPECT_EQ(polls, 20u);  // 60 s of 3-second polls
    }
    // A failed sign-in must leave no token in the saved record.
    EXPECT_EQ(loadSaved(user_.env(fake.address())).token, "");
  }
}

TEST_F(LoginTest, AgainstTheDevelopmentServiceThenLogout) {
  // With true as the last setting the sign-in goes through although the open hook below does
  // nothing.
  dev::DevService service({user_.dir() / "state", 0, true});
  ASSERT_TRUE(service.start());
  Env e = user_.env(service.address());
  ASSERT_TRUE(store(e, {"", "", "", 0, {{"binance_key", "k"}}}));
  ::testing::internal::CaptureStdout();
  // The sleep returns at once, so polls follow each other without a pause, while the deadline is
  // measured with unixNow.
  auto token = login(e, {[](std::chrono::seconds) {}, [] { return unixNow(); }, [](const std::string&) {}});
  ASSERT_TRUE(token) << token.error().message;
  ASSERT_TRUE(logout(e));
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Signed out on this PC.\n"), std::string::npos);
  Saved saved = loadSaved(e);
  // Logout clears the token, name and expiry but keeps the server and the other keys.
  EXPECT_EQ(saved, (Saved{"", e.server, "", 0, {{"binance_key", "k"}}}));
  // The service forgot the token too.
  Saved again = saved;
  // Putting the old token back lets the request present it again. The 401 then shows that the
  // service itself has dropped it, not just the local record.
  again.token = *token;
  ASSERT_TRUE(store(e, again));
  auto refused = request(e, "GET", "/auth/session");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().httpStatus, 401);
}

TEST_F(LoginTest, DontAllowOnTheDevelopmentServiceEndsTheSignIn) {
  dev::DevService service({user_.dir() / "state", 0, false});
  ASSERT_TRUE(service.start());
  Env e = user_.env(service.address());
  // The user opens the page and presses "Don't allow".
  auto refuse = [&](const std::string& address) {
    // This runs inside login's open hook, before the first poll, so the refusal is already in
    // place when polling begins. A failed ASSERT leaves only this lambda, and login goes on.
    httplib::Client browser("127.0.0.1", service.port());
    // Cuts off the server's address and keeps the path with its query, which is what the client's
    // Get takes.
    std::string path = address.substr(service.address().size());
    auto page = browser.Get(path);
    ASSERT_TRUE(page);
    std::smatch token;
    // The refusal must send back the token found in the page. The match points into page->body, so
    // page has to live until the Post below.
    ASSERT_TRUE(std::regex_search(page->body, token, std::regex("name=page_token value=\"([0-9a-f]+)\"")));
    // Takes everything after "code=", five characters long, so the code must be the last part of
    // the query.
    std::string code = path.substr(path.find("code=") + 5);
    ASSERT_EQ(browser.Post("/auth/device/refuse", httplib::Params{{"code", code}, {"page_token", token[1]}})
                  ->status,
              200);
  };
  ::testing::internal::CaptureStdout();
  auto got = login(e, {[](std::chrono::seconds) {}, [] { return unixNow(); }, refuse});
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(got);
  // The refusal reaches the poll as a 403, which has its own message, apart from that of a code
  // that ran out.
  EXPECT_EQ(got.error().message, kSignInRefused);
  EXPECT_EQ(loadSaved(e).token, "");
}

}  // namespace
}  // namespace vc
