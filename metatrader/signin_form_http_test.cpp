// The sign-in form asked through the program's own HTTP client, so that its server's limits
// are held on every platform (on Windows: WinHTTP against the server's socket waits).
#include <gtest/gtest.h>

#include "metatrader/signin_form.h"
#include "platform/http.h"

namespace vc {
namespace {

// Each test gets a form of its own, whose action succeeds at once without saving a sign-in or
// starting MetaTrader. SetUp splits its address for the requests that send() makes.
class SignInFormOverHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    auto form = mt5Form([](const mt5Sign&) -> Status { return {}; }, times_);
    ASSERT_TRUE(form);
    form_ = *form;
    token_ = form_.address.substr(form_.address.find("?t=") + 3);
    base_ = form_.address.substr(0, form_.address.find('?'));
  }
  void TearDown() override { form_.stop(); }

  // A request that gets no answer fails the test here and returns a default HttpAnswer, so the
  // caller's checks still run.
  HttpAnswer send(std::string method, std::string url, std::string body = "") {
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.body = std::move(body);
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.noProxy = true;
    request.timeout = std::chrono::seconds(10);
    auto answer = http_->send(request);
    EXPECT_TRUE(answer) << answer.error().message;
    return answer ? *answer : HttpAnswer{};
  }

  // Longer than the default 2 s, so that the form is still up to answer the repeated submission
  // with 409.
  FormTimes times_{.afterSuccess = std::chrono::seconds(30)};
  FormHandle form_;
  std::string token_, base_;
  std::shared_ptr<HttpClient> http_ = newHttpClient(std::chrono::seconds(10));
};

TEST_F(SignInFormOverHttp, AnswersWithinItsLimits) {
  EXPECT_EQ(send("GET", form_.address).status, 200);
  EXPECT_EQ(send("GET", base_ + "?t=" + std::string(32, '0')).status, 403);
  std::string fields = "t=" + token_ + "&login=1&server=S&password=p";
  // The fields are valid and the padding alone is 17408 bytes, so only the size can cause the
  // refusal.
  EXPECT_EQ(send("POST", base_, fields + "&pad=" + std::string(17 * 1024, 'x')).status, 413);
  // %0D%0A decodes to a line break. This refusal must leave the link usable, since the next
  // submission carries the same token.
  auto bad = send("POST", base_, "t=" + token_ + "&login=1&server=S%0D%0AAllowDllImport%3D1&password=p");
  EXPECT_NE(bad.body.find("can&#39;t hold line breaks"), std::string::npos) << bad.body;
  auto good = send("POST", base_, fields);
  EXPECT_NE(good.body.find("✓ MetaTrader 5 is starting, signed in to 1"), std::string::npos) << good.body;
  auto again = send("POST", base_, fields);
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.body, "This sign-in link was already used.");
}

}  // namespace
}  // namespace vc
