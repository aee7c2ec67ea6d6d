/*
 * Tests the service over real HTTP on a loopback port. The fixture starts a service with its state
 * in a temporary folder and gives the tests a client for it; helpers post JSON and walk through
 * the sign-in. The tests build on this to follow a device from sign-in to revocation, and imports,
 * orders and journal entries from the call that sends them to the page that shows them. The candle
 * server is tested without the fixture, which leaves it switched off.
 */
#include "devservice/devservice.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "devservice/context.h"
#include "testing/loopback_server.h"
#include "testing/run_program.h"

namespace vc::dev {
namespace {

using nlohmann::json;

class DevServiceTest : public ::testing::Test {
 protected:
  // Can be called again within a test: the assignment destroys the previous service, which stops
  // it, while the folder stays. The new service gets another free port, so the client has to be
  // made anew.
  void start(bool autoApprove) {
    service_ = std::make_unique<DevService>(DevServiceOptions{dir_ / "state", 0, autoApprove});
    ASSERT_TRUE(service_->start());
    client_ = std::make_unique<httplib::Client>("127.0.0.1", service_->port());
  }
  void SetUp() override { start(false); }

  // A wrong status is recorded but the body is still returned. Text that isn't JSON gives a
  // discarded value instead of an exception.
  json postJson(const std::string& path, const json& body, int wantStatus, const std::string& token = "") {
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    auto res = client_->Post(path, headers, body.dump(), "application/json");
    EXPECT_TRUE(res) << path;
    if (!res) return {};
    EXPECT_EQ(res->status, wantStatus) << path << " " << res->body;
    return json::parse(res->body, nullptr, false);
  }

  // Signs in through the approval page, as a user would.
  std::string signIn() {
    json started = postJson("/auth/device/start", json::object(), 200);
    std::string code = started["user_code"];
    // Polling before the approval answers 428, which means the user has yet to decide.
    postJson("/auth/device/token", {{"device_code", started["device_code"]}}, 428);
    auto page = client_->Get("/auth/device?code=" + code);
    EXPECT_NE(page->body.find("Allow this PC"), std::string::npos);
    std::smatch m;
    // The approval needs the token embedded in the page. The match points into page->body, so page
    // must stay alive while m is used.
    EXPECT_TRUE(std::regex_search(page->body, m, std::regex("name=page_token value=\"([0-9a-f]+)\"")));
    auto approved =
        client_->Post("/auth/device/approve", httplib::Params{{"code", code}, {"page_token", m[1]}});
    EXPECT_EQ(approved->status, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the service's own pace
    json token = postJson("/auth/device/token", {{"device_code", started["device_code"]}}, 200);
    postJson("/auth/device/token", {{"device_code", started["device_code"]}}, 400);  // used once only
    return token.value("token", "");
  }

  // Declared first and so destroyed last: the service has stopped before its folder goes.
  testing::TempDir dir_;
  std::unique_ptr<DevService> service_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(DevServiceTest, DeviceFlowSessionAndRevoke) {
  json started = postJson("/auth/device/start", json::object(), 200);
  EXPECT_EQ(started["verification_uri"],
            service_->address() + "/auth/device?code=" + started["user_code"].get<std::string>());
  // The code is right and the page token wrong, so this 403 shows that knowing the code is not
  // enough to approve.
  auto forged = client_->Post("/auth/device/approve",
                              httplib::Params{{"code", started["user_code"]}, {"page_token", "x"}});
  EXPECT_EQ(forged->status, 403);

  std::string token = signIn();
  ASSERT_FALSE(token.empty());
  json session;
  auto res = client_->Get("/auth/session", {{"Authorization", "Bearer " + token}});
  session = json::parse(res->body);
  EXPECT_EQ(session["user"]["name"], "Dev Trader");
  EXPECT_EQ(session["plan"]["limits"]["importMB"], 50);

  // Sessions survive a restart; tokens are not kept in the clear.
  service_.reset();
  // The file is read after the service has been stopped, and must not contain the token's text.
  auto stored = readFile(dir_ / "state/sessions.json");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->find(token), std::string::npos);
  // The same folder is used again, so the old token can be recognised only from what was saved
  // there.
  start(false);
  EXPECT_EQ(client_->Get("/auth/session", {{"Authorization", "Bearer " + token}})->status, 200);
  postJson("/auth/device/revoke", json::object(), 200, token);
  // The token that gave 200 just before must give 401 once revoked; a call with no token at all
  // gets the same status.
  EXPECT_EQ(client_->Get("/auth/session", {{"Authorization", "Bearer " + token}})->status, 401);
  EXPECT_EQ(client_->Get("/api/imports/info")->status, 401);
}

TEST_F(DevServiceTest, DontAllowRefusesThePoll) {
  json started = postJson("/auth/device/start", json::object(), 200);
  std::string code = started["user_code"];
  auto page = client_->Get("/auth/device?code=" + code);
  EXPECT_NE(page->body.find("Don't allow"), std::string::npos);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(page->body, m, std::regex("name=page_token value=\"([0-9a-f]+)\"")));
  // Refusing is guarded by the page token just like approving.
  EXPECT_EQ(
      client_->Post("/auth/device/refuse", httplib::Params{{"code", code}, {"page_token", "x"}})->status,
      403);
  auto refused = client_->Post("/auth/device/refuse", httplib::Params{{"code", code}, {"page_token", m[1]}});
  EXPECT_EQ(refused->status, 200);
  EXPECT_NE(refused->body.find("This PC was not allowed."), std::string::npos);
  // The waiting device learns of the refusal from its next poll: 403 with its own error code,
  // unlike the 428 of an undecided one.
  json answer = postJson("/auth/device/token", {{"device_code", started["device_code"]}}, 403);
  EXPECT_EQ(answer["error"], "access_denied");
  // Refused stays refused: the page can't allow it afterwards.
  EXPECT_NE(client_->Get("/auth/device?code=" + code)->body.find("This PC was not allowed."),
            std::string::npos);
  // The page token is the one that worked for the refusal, so it is the settled code that stops
  // this approval.
  auto late = client_->Post("/auth/device/approve", httplib::Params{{"code", code}, {"page_token", m[1]}});
  EXPECT_NE(late->body.find("isn't waiting any more"), std::string::npos);
}

TEST_F(DevServiceTest, ApprovalPageUnderTheAddressUsed) {
  auto res = client_->Post("/auth/device/start", {{"Host", "localhost:" + std::to_string(service_->port())}},
                           "{}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_TRUE(json::parse(res->body)["verification_uri"].get<std::string>().starts_with(
      "http://localhost:" + std::to_string(service_->port()) + "/auth/device?code="));
}

TEST_F(DevServiceTest, AnswersOnlyItsOwnAddress) {
  // The connection does reach the service; only the Host header is foreign, and that is enough for
  // 421 before any route is looked up.
  auto res = client_->Get("/", {{"Host", "evil.example:80"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 421);
  // The body is valid JSON, so the 415 comes from its declared type alone.
  EXPECT_EQ(client_->Post("/dev/plan", R"({"mb":1})", "application/x-www-form-urlencoded")->status, 415);
}

TEST_F(DevServiceTest, ImportsWithLimitsAndEscapedPage) {
  // Replaces the service from SetUp by one that approves by itself, so the first poll already gets
  // its token.
  start(true);
  json started = postJson("/auth/device/start", json::object(), 200);
  std::string token = postJson("/auth/device/token", {{"device_code", started["device_code"]}}, 200)["token"];
  httplib::Headers auth{{"Authorization", "Bearer " + token}};
  std::string csv = "time,open,high,low,close,volume\n1767225600,1,2,0.5,1.5,10\n1767229200,1,2,0.5,1.5,10\n";

  // The name decodes to "<script>", for the escaping check at the end. The plus in "NY+7" is sent
  // as %2B because a bare one in a query reads as a space.
  auto sent = client_->Post("/api/import/bars?name=%3Cscript%3E&zone=NY%2B7", auth, csv, "text/csv");
  ASSERT_EQ(sent->status, 200) << sent->body;
  EXPECT_EQ(json::parse(sent->body)["bars"], 2);
  auto bad = client_->Post("/api/import/bars?name=x", auth, "hello\nworld\n", "text/csv");
  EXPECT_EQ(bad->status, 422);
  EXPECT_EQ(json::parse(bad->body)["error"], "unreadable_csv");

  // One file is stored already, so the new limit of 1 is used up: another name gets 403, while the
  // stored name could still be replaced.
  postJson("/dev/plan", {{"files", 1}, {"mb", 1}}, 200);
  EXPECT_EQ(client_->Post("/api/import/bars?name=other", auth, csv, "text/csv")->status, 403);
  // One byte over 1 MB, counted as 1,000,000 bytes. The size is checked before the text is read,
  // so these letters give 413 and not 422.
  auto big =
      client_->Post("/api/import/bars?name=%3Cscript%3E", auth, std::string(1'000'001, 'x'), "text/csv");
  EXPECT_EQ(big->status, 413);
  // Passes when "error" is empty or absent: the size refusal carries just a message.
  EXPECT_FALSE(json::parse(big->body).value("error", "") != "");

  postJson("/api/import/live?name=%3Cscript%3E", {{"bars", {{1767229200, 1, 2, 0.5, 1.5, 10}}}}, 200, token);
  // A bar of two numbers instead of six is refused.
  postJson("/api/import/live?name=x", {{"bars", {{1, 2}}}}, 400, token);
  auto info = json::parse(client_->Get("/api/imports/info", auth)->body);
  EXPECT_EQ(info["limits"]["files"], 1);
  EXPECT_EQ(info["files"][0]["name"], "<script>");

  std::string page = client_->Get("/")->body;
  // The page has to be free of script tags of its own for this to hold.
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;"), std::string::npos);
}

TEST_F(DevServiceTest, OrdersGoOutOnceAndResultsComeBack) {
  start(true);
  json started = postJson("/auth/device/start", json::object(), 200);
  std::string token = postJson("/auth/device/token", {{"device_code", started["device_code"]}}, 200)["token"];

  json order = postJson(
      "/dev/orders",
      {{"login", 5001}, {"symbol", "EURUSD"}, {"side", "buy"}, {"type", "market"}, {"volume", 0.01}}, 200);
  postJson("/dev/orders", {{"login", 5001}, {"symbol", "EURUSD"}, {"side", "up"}, {"type", "market"}}, 400);
  // A null login stands for a missing one and is left out of the request below. The others are
  // present but unusable: text, even when it is all digits, and zero.
  struct {
    json login;
    const char* message;
  } logins[] = {{json(), "the order needs the account's login"},
                {"abc", "the account's login is a number, for example 51234567"},
                {"5001", "the account's login is a number, for example 51234567"},
                {0, "the account's login is a number, for example 51234567"}};
  for (const auto& c : logins) {
    SCOPED_TRACE(c.login.dump());
    json input = {{"symbol", "EURUSD"}, {"side", "buy"}, {"type", "market"}, {"volume", 0.01}};
    if (!c.login.is_null()) input["login"] = c.login;
    EXPECT_EQ(postJson("/dev/orders", input, 400)["message"], c.message);
  }
  EXPECT_TRUE(std::regex_match(order["id"].get<std::string>(), std::regex("[0-9a-f-]{36}")));

  // A heartbeat from another account must neither receive the order nor use it up.
  json other = postJson("/api/mt5/heartbeat", {{"account", {{"login", 6001}}}}, 200, token);
  EXPECT_TRUE(other["orders"].empty());
  json beat =
      postJson("/api/mt5/heartbeat",
               {{"account", {{"login", 5001}, {"server", "Demo"}}}, {"book", {{"login", 5001}}}}, 200, token);
  ASSERT_EQ(beat["orders"].size(), 1u);
  EXPECT_EQ(beat["orders"][0]["id"], order["id"]);
  // A market order was sent without a price, and that reaches the terminal as null.
  EXPECT_TRUE(beat["orders"][0]["price"].is_null());
  // The same account asks again and gets nothing: the first heartbeat took the order, even though
  // no result has come in yet.
  EXPECT_TRUE(postJson("/api/mt5/heartbeat", {{"account", {{"login", 5001}}}}, 200, token)["orders"].empty());

  postJson(
      "/api/mt5/result",
      {{"id", order["id"]}, {"message", "bought 0.01 EURUSD"}, {"ok", true}, {"price", 1.1}, {"ticket", 77}},
      200, token);
  // A result for an id that was never given out is answered with 404.
  postJson("/api/mt5/result", {{"id", "00000000-0000"}, {"message", ""}, {"ok", false}}, 404, token);

  // The journal takes the login as text, unlike the order calls. The account's key is built as
  // platform:login@server, and a trade with nothing but an id is saved too.
  json reply = postJson("/api/journal/account",
                        {{"account", {{"platform", "mt5"}, {"login", "5001"}, {"server", "Demo"}}},
                         {"trades", {{{"id", "p1"}, {"symbol", "EURUSD"}}, {{"id", "p2"}}}}},
                        200, token);
  EXPECT_EQ(reply["saved"], 2);
  EXPECT_EQ(reply["account"], "mt5:5001@Demo");
  postJson("/dev/plan", {{"journal", false}}, 200);
  postJson("/api/journal/account",
           {{"account", {{"platform", "mt5"}, {"login", "5001"}}}, {"trades", json::array()}}, 403, token);

  // The page shows both the message reported for the order and the trade that had only an id.
  std::string page = client_->Get("/")->body;
  EXPECT_NE(page.find("bought 0.01 EURUSD"), std::string::npos);
  EXPECT_NE(page.find("p2"), std::string::npos);
}

}  // namespace
}  // namespace vc::dev

namespace vc::dev {
namespace {

// Binance's candles, made up: pages in Binance's rows, from the asked time on, never past now.
TEST(DevServiceBinance, AnswersKlinesPageByPage) {
  testing::TempDir dir;
  DevServiceOptions options{dir / "state", 0, false};
  // The candle server has no "any free port" setting, since 0 switches it off, so a free port is
  // looked up first.
  options.binancePort = ::vc::testing::unusedPort();
  DevService service(options);
  ASSERT_TRUE(service.start());
  httplib::Client client("127.0.0.1", service.binancePort());

  std::int64_t start = 1767225600;  // 2026-01-01 00:00 UTC
  // The start is 1 ms past 00:00, so the first candle opens at 00:01. The day still holds more
  // than 1000 minutes, so the limit ends the page; its last candle opens at 16:40, which the clock
  // of this PC must have passed.
  auto page =
      client.Get("/api/v3/klines?symbol=BTCUSDT&interval=1m&startTime=" + std::to_string(start * 1000 + 1) +
                 "&endTime=" + std::to_string((start + 86400) * 1000) + "&limit=1000");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200);
  json rows = json::parse(page->body);
  ASSERT_EQ(rows.size(), 1000u);
  EXPECT_EQ(rows[0][0], (start + 60) * 1000);
  EXPECT_EQ(rows[1][0], (start + 120) * 1000);
  // A candle closes 1 ms before the next one opens: the 00:01 candle ends at 00:02 less 1 ms.
  EXPECT_EQ(rows[0][6], (start + 120) * 1000 - 1);
  double open = std::stod(rows[0][1].get<std::string>()), high = std::stod(rows[0][2].get<std::string>());
  double low = std::stod(rows[0][3].get<std::string>()), close = std::stod(rows[0][4].get<std::string>());
  EXPECT_GT(open, 0);
  EXPECT_GE(high, std::max(open, close));
  EXPECT_LE(low, std::min(open, close));

  // Time 0 is a Thursday and weeks open on Monday, so the first one comes four days later, at
  // 345600000 ms.
  auto week = client.Get("/api/v3/klines?symbol=ETHUSDT&interval=1w&startTime=0&limit=2");
  ASSERT_TRUE(week);
  json weeks = json::parse(week->body);
  ASSERT_EQ(weeks.size(), 2u);
  EXPECT_EQ(weeks[0][0], 4 * 86400 * 1000);  // Monday, 1970-01-05

  auto future = client.Get("/api/v3/klines?symbol=BTCUSDT&interval=1h&startTime=" +
                           std::to_string((nowSeconds() + 7200) * 1000));
  ASSERT_TRUE(future);
  EXPECT_EQ(future->body, "[]");

  // Missing symbol, malformed symbol, unknown interval and a limit one above 1000: each has its
  // own code under the same status 400.
  struct Case {
    std::string query;
    int code;
  } refused[] = {{"interval=1m", -1102},
                 {"symbol=btc-usdt&interval=1m", -1121},
                 {"symbol=BTCUSDT&interval=2m", -1120},
                 {"symbol=BTCUSDT&interval=1m&limit=1001", -1130}};
  for (const auto& c : refused) {
    auto answer = client.Get("/api/v3/klines?" + c.query);
    ASSERT_TRUE(answer) << c.query;
    EXPECT_EQ(answer->status, 400) << c.query;
    EXPECT_EQ(json::parse(answer->body)["code"], c.code) << c.query;
  }
}

}  // namespace
}  // namespace vc::dev
