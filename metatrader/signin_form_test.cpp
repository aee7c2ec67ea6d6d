#include "metatrader/signin_form.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "platform/url.h"

namespace vc {
namespace {

struct FormClient {
  explicit FormClient(const std::string& address) {
    auto url = parseUrl(address);
    port = std::stoi(url->host.substr(url->host.find(':') + 1));
    token = url->query.substr(2);
  }
  httplib::Result get(const std::string& path) {
    httplib::Client client("127.0.0.1", port);
    return client.Get(path);
  }
  httplib::Result post(const std::string& path, const httplib::Params& fields) {
    httplib::Client client("127.0.0.1", port);
    return client.Post(path, fields);
  }
  int port = 0;
  std::string token;
};

class SignInFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    times_.afterSuccess = std::chrono::milliseconds(100);
    auto form = mt5Form(
        [this](const mt5Sign& sign) -> Status {
          ++actions_;
          saved_ = sign;
          if (sign.login == "666") return fail("MetaTrader 5 isn't installed on this PC.");
          return {};
        },
        times_);
    ASSERT_TRUE(form);
    form_ = *form;
    client_ = std::make_unique<FormClient>(form_.address);
  }
  void TearDown() override { form_.stop(); }

  FormTimes times_;
  FormHandle form_;
  std::unique_ptr<FormClient> client_;
  std::atomic<int> actions_{0};
  mt5Sign saved_;
};

TEST_F(SignInFormTest, AddressCarriesAFreshToken) {
  EXPECT_TRUE(form_.address.starts_with("http://127.0.0.1:"));
  EXPECT_EQ(client_->token.size(), 32u);
  EXPECT_EQ(client_->token.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST_F(SignInFormTest, TokenIsCheckedOnEveryRequest) {
  for (const std::string& path : {std::string("/mt5"), std::string("/mt5?t=0123"), "/mt5?t=" + std::string(32, 'a')}) {
    auto res = client_->get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 403);
    EXPECT_EQ(res->body, "This sign-in link has expired. Start VelmoraCharts.exe again.");
  }
  auto form = client_->get("/mt5?t=" + client_->token);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 200);
  EXPECT_EQ(form->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(form->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(form->get_header_value("X-Frame-Options"), "DENY");
  EXPECT_NE(form->body.find("<title>Sign in to MetaTrader · Velmora Charts</title>"), std::string::npos);
  // A token only in the address doesn't count for a submission.
  auto posted = client_->post("/mt5?t=" + client_->token, {{"login", "1"}, {"server", "x"}, {"password", "p"}});
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 403);
  EXPECT_EQ(client_->get("/other?t=" + client_->token)->status, 404);
  EXPECT_EQ(actions_, 0);
}

TEST_F(SignInFormTest, BadFieldsShowTheFormAgainEscaped) {
  auto res = client_->post("/mt5", {{"t", client_->token}, {"login", "a<b"}, {"server", "S"}, {"password", "secret"},
                                    {"symbol", "eurusd"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("value=\"a&lt;b\""), std::string::npos);
  EXPECT_NE(res->body.find("value=\"EURUSD\""), std::string::npos);
  EXPECT_NE(res->body.find("<div class=\"err\">The account number is digits only, for example 51234567.</div>"),
            std::string::npos);
  EXPECT_EQ(res->body.find("secret"), std::string::npos);
  auto failed = client_->post("/mt5", {{"t", client_->token}, {"login", "666"}, {"server", "S"}, {"password", "p"}});
  EXPECT_NE(failed->body.find("MetaTrader 5 isn&#39;t installed on this PC."), std::string::npos);
}

TEST_F(SignInFormTest, OneSuccessfulSubmissionThenTheServerStops) {
  auto res = client_->post("/mt5", {{"t", client_->token}, {"login", " 51234567 "}, {"server", "Exness-MT5Real8"},
                                    {"password", "pw"}, {"symbol", "xauusd"}});
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find("✓ MetaTrader 5 is starting, signed in to 51234567"), std::string::npos);
  EXPECT_EQ(saved_.symbol, "XAUUSD");
  EXPECT_EQ(saved_.login, "51234567");
  bool stopped = false;
  for (int i = 0; i < 100 && !stopped; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stopped = !client_->get("/mt5?t=" + client_->token);
  }
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(client_->post("/mt5", {{"t", client_->token}, {"login", "1"}, {"server", "S"}, {"password", "p"}}));
  EXPECT_EQ(actions_, 1);
}

TEST(SignInFormLifetime, StopsByItselfAfterItsTime) {
  FormTimes times;
  times.lifetime = std::chrono::milliseconds(200);
  auto form = mt5Form([](const mt5Sign&) -> Status { return {}; }, times);
  ASSERT_TRUE(form);
  FormClient client(form->address);
  EXPECT_TRUE(client.get("/mt5?t=" + client.token));
  bool stopped = false;
  for (int i = 0; i < 100 && !stopped; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stopped = !client.get("/mt5?t=" + client.token);
  }
  EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace vc
