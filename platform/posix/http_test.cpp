// The libcurl client against a local server.
#include "platform/http.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>

#include "platform/fs.h"

namespace vc {
namespace {

// Runs two real servers on different loopback addresses, each on its own thread and a port picked
// by the system, so redirects can cross hosts. Both start and stop with each test.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/hello", [](const httplib::Request& request, httplib::Response& response) {
      response.set_header("X-Reply", "Yes");
      response.set_content("hello " + request.get_header_value("X-Name"), "text/plain");
    });
    server_.Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
      // Differs from the usual 200, so a test can see that the handler's status came through.
      response.status = 201;
      response.set_content(request.method + " " + request.body, "text/plain");
    });
    server_.Get("/moved", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("/hello");
    });
    // Reads otherBase_ when a request arrives, not now; SetUp fills it at its end, before a test
    // sends anything.
    server_.Get("/elsewhere", [this](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(otherBase_ + "/landing");
    });
    server_.Get("/big", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(std::string(200000, 'x'), "text/plain");
    });
    server_.Get("/slow", [](const httplib::Request&, httplib::Response& response) {
      // Longer than the 1 s timeout the failure test sets, yet short enough that stopping the
      // server doesn't take long.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      response.set_content("late", "text/plain");
    });
    server_.set_keep_alive_max_count(1);  // nothing lingers when the server stops
    // Binding comes before the thread starts, so the port is known here; the wait below ensures
    // that the server is running before the first request.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    base_ = "http://127.0.0.1:" + std::to_string(port_);
    // Another host: the loopback network holds every 127.x address.
    other_.Get("/landing", [this](const httplib::Request& request, httplib::Response& response) {
      // The handler runs on a server thread while the test reads landed_ on its own.
      std::lock_guard lock(landingMutex_);
      landed_.push_back(request.headers);
      response.set_content("landed", "text/plain");
    });
    other_.set_keep_alive_max_count(1);
    int otherPort = other_.bind_to_any_port("127.0.0.2");
    otherThread_ = std::thread([this] { other_.listen_after_bind(); });
    while (!other_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    otherBase_ = "http://127.0.0.2:" + std::to_string(otherPort);
  }
  // stop makes listen_after_bind return, so join can finish. Destroying a thread that wasn't
  // joined would end the program.
  void TearDown() override {
    server_.stop();
    thread_.join();
    other_.stop();
    otherThread_.join();
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::string base_;
  httplib::Server other_;
  std::thread otherThread_;
  std::string otherBase_;
  std::mutex landingMutex_;
  // The headers of each request that reached /landing; empty means that the second server was
  // never asked.
  std::vector<httplib::Headers> landed_;
  std::shared_ptr<HttpClient> client_ = newHttpClient(std::chrono::seconds(30));
};

TEST_F(HttpClientTest, AnswersWithStatusHeadersAndBody) {
  auto answer = client_->send({.url = base_ + "/hello", .headers = {{"X-Name", "trader"}}});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "hello trader");
  EXPECT_EQ(answer->header("x-reply"), "Yes");
  EXPECT_FALSE(answer->cut);

  // An error status is still an answer: send fails when the exchange breaks, not on a 404.
  auto missing = client_->send({.url = base_ + "/nothing"});
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST_F(HttpClientTest, SendsBodiesFromMemoryAndFromAFile) {
  auto posted = client_->send({.method = "POST", .url = base_ + "/echo", .body = "a=1"});
  ASSERT_TRUE(posted) << posted.error().message;
  EXPECT_EQ(posted->status, 201);
  EXPECT_EQ(posted->body, "POST a=1");

  fs::path file = fs::temp_directory_path() / "vc-http-upload.csv";
  // Large enough to need several onRead calls with libcurl's default buffer, so uploadOffset has
  // to advance correctly.
  std::string content(150000, 'c');
  ASSERT_TRUE(writeFileAtomic(file, content));
  auto streamed = client_->send({.method = "POST",
                                 .url = base_ + "/echo",
                                 .headers = {{"Content-Type", "text/csv"}},
                                 .bodyFile = file.string()});
  fs::remove(file);
  ASSERT_TRUE(streamed) << streamed.error().message;
  EXPECT_EQ(streamed->status, 201);
  // Compared inside EXPECT_TRUE so that a mismatch prints the size and the first 80 bytes, not
  // 150000 characters.
  EXPECT_TRUE(streamed->body == "POST " + content)
      << streamed->body.size() << " bytes: " << streamed->body.substr(0, 80);
}

TEST_F(HttpClientTest, FollowsRedirectsAndCutsLongAnswers) {
  auto moved = client_->send({.url = base_ + "/moved"});
  ASSERT_TRUE(moved) << moved.error().message;
  // The status is that of /hello, not the 302 before it. No X-Name was sent, so nothing follows
  // the greeting.
  EXPECT_EQ(moved->status, 200);
  EXPECT_EQ(moved->body, "hello ");

  // Of 200000 bytes onData keeps the first 1000, sets cut and stops the transfer, which perform
  // still reports as success.
  auto cut = client_->send({.url = base_ + "/big", .maxAnswerBytes = 1000});
  ASSERT_TRUE(cut) << cut.error().message;
  EXPECT_EQ(cut->body, std::string(1000, 'x'));
  EXPECT_TRUE(cut->cut);

  std::string pieces;
  // All bytes go to the callback, so the answer's own body stays empty.
  auto streamed = client_->send({.url = base_ + "/big", .onBody = [&](std::string_view piece) {
                                   pieces += piece;
                                   return true;
                                 }});
  ASSERT_TRUE(streamed);
  EXPECT_EQ(pieces.size(), 200000u);
  EXPECT_TRUE(streamed->body.empty());

  // Refusing the first piece ends in the same libcurl error as the cut above, but stoppedByCaller
  // turns it into a failure.
  auto stopped = client_->send({.url = base_ + "/big", .onBody = [](std::string_view) { return false; }});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "Get \"" + base_ + "/big\": stopped");
}

// libcurl follows no redirect of its own: a key header never reaches another host, and a
// token goes there only when the request allows other hosts, without its Authorization.
TEST_F(HttpClientTest, RedirectsToAnotherHostCarryNoCredentials) {
  HttpHeaders headers = {{"Authorization", "Bearer token-1"}, {"X-MBX-APIKEY", "key-1"}};
  auto kept = client_->send({.url = base_ + "/elsewhere", .headers = headers, .stayOnHost = true});
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(kept->status, 302);
  EXPECT_EQ(kept->refusedRedirect, otherBase_.substr(7));
  EXPECT_EQ(kept->body, "");
  {
    // The inner block frees the mutex before the next send; if it were still held, the /landing
    // handler would block and the request would time out.
    std::lock_guard lock(landingMutex_);
    EXPECT_TRUE(landed_.empty());
  }

  auto followed = client_->send({.url = base_ + "/elsewhere", .headers = headers});
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->body, "landed");
  std::lock_guard lock(landingMutex_);
  // Stops the test here if nothing landed, as the next line indexes the first entry.
  ASSERT_EQ(landed_.size(), 1u);
  EXPECT_EQ(landed_[0].count("Authorization"), 0u);
}

TEST_F(HttpClientTest, FailuresNameTheMethodTheAddressAndTheCause) {
  // The handler sleeps 1500 ms against a limit of 1000 ms, so the request's own timeout strikes
  // long before the client's 30 s.
  auto slow = client_->send({.url = base_ + "/slow", .timeout = std::chrono::seconds(1)});
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().message, "Get \"" + base_ + "/slow\": the request timed out");

  // Counts on nothing listening on port 1, so the connection is refused at once. The POST has no
  // body, which also takes perform through its size 0 branch.
  std::string closed = "http://127.0.0.1:1/x";
  auto refused = client_->send({.method = "POST", .url = closed});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Post \"" + closed + "\": connection refused");
}

}  // namespace
}  // namespace vc
