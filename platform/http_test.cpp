// The HTTP client (libcurl on Linux, WinHTTP on Windows) against a server on 127.0.0.1.
#include "platform/http.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "platform/read_only_file.h"
#include "testing/loopback_server.h"

namespace vc {
namespace {

using testing::LoopbackServer;

void reply(httplib::Response& response, int status, const std::string& body) {
  response.status = status;
  response.set_content(body, "text/plain");
}

// Every route on one handler: through a proxy the target is the whole address.
void route(const httplib::Request& request, httplib::Response& response) {
  std::string path = request.path;
  if (path.starts_with("http://")) path = path.substr(path.find('/', 7));
  if (path == "/proxied") return reply(response, 200, "via proxy to " + request.target);
  // A proxy that wants to know who asks (user "trader", password "secret").
  if (path == "/proxy-login") {
    if (request.get_header_value("Proxy-Authorization") == "Basic dHJhZGVyOnNlY3JldA==")
      return reply(response, 200, "signed in to the proxy");
    response.set_header("Proxy-Authenticate", "Basic realm=\"office\"");
    return reply(response, 407, "who are you");
  }
  if (path == "/hello") {
    response.set_header("X-Reply", "Yes");
    return reply(response, 200, "hello " + request.get_header_value("X-Name"));
  }
  if (path == "/echo") return reply(response, 201, request.method + " " + request.body);
  if (path == "/moved") {
    response.set_header("Location", "/hello");
    return reply(response, 302, "");
  }
  // A redirect with the status that `status` names to `to`'s /landing, and a body of its own.
  if (path == "/elsewhere") {
    response.set_header("Location", request.get_param_value("to") + "/landing");
    return reply(response, std::stoi(request.get_param_value("status")), "not for reading");
  }
  if (path == "/big") return reply(response, 200, std::string(200000, 'x'));
  if (path == "/slow") {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return reply(response, 200, "late");
  }
  reply(response, 404, "no");
}

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.server().Get(".*", route);
    server_.server().Post(".*", route);
    server_.server().set_keep_alive_max_count(1);  // nothing lingers when the server stops
    ASSERT_TRUE(server_.start());
    base_ = server_.address();
  }

  LoopbackServer server_;
  std::string base_;
  std::shared_ptr<HttpClient> client_ = newHttpClient(std::chrono::seconds(30));
};

TEST_F(HttpClientTest, AnswersWithStatusHeadersAndBody) {
  setenv("http_proxy", "http://127.0.0.1:1", 1);  // never used for this PC's own servers
  auto answer =
      client_->send({.url = base_ + "/hello?x=1", .headers = {{"X-Name", "trader"}}, .noProxy = true});
  unsetenv("http_proxy");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "hello trader");
  EXPECT_EQ(answer->header("x-reply"), "Yes");
  EXPECT_FALSE(answer->cut);

  auto missing = client_->send({.url = base_ + "/nothing"});
  ASSERT_TRUE(missing) << missing.error().message;
  EXPECT_EQ(missing->status, 404);
}

// The usual proxy variables lead requests to other hosts through the named proxy (the
// test server plays it; the address's host is never looked up here).
TEST_F(HttpClientTest, ProxyFromTheEnvironment) {
  setenv("http_proxy", base_.c_str(), 1);
  auto proxied = client_->send({.url = "http://velmora.example/proxied?x=1"});
  unsetenv("http_proxy");
  ASSERT_TRUE(proxied) << proxied.error().message;
  EXPECT_TRUE(proxied->body.starts_with("via proxy to http://velmora.example")) << proxied->body;
  EXPECT_TRUE(proxied->body.ends_with("/proxied?x=1")) << proxied->body;
}

// A 407 is answered with the user and password the proxy variable names; without them the
// 407 is the answer.
TEST_F(HttpClientTest, AProxyThatAsksWhoWeAreIsAnswered) {
  std::string proxy = base_;
  setenv("http_proxy", proxy.insert(7, "trader:secret@").c_str(), 1);
  auto signedIn = client_->send({.url = "http://velmora.example/proxy-login"});
  // A client of its own: a session remembers what its proxy accepted.
  setenv("http_proxy", base_.c_str(), 1);
  auto refused = newHttpClient(std::chrono::seconds(30))->send({.url = "http://velmora.example/proxy-login"});
  unsetenv("http_proxy");
  ASSERT_TRUE(signedIn) << signedIn.error().message;
  EXPECT_EQ(signedIn->status, 200) << signedIn->body;
  EXPECT_EQ(signedIn->body, "signed in to the proxy");
  ASSERT_TRUE(refused) << refused.error().message;
  EXPECT_EQ(refused->status, 407);
}

TEST_F(HttpClientTest, SendsBodiesFromMemoryAndFromAFile) {
  auto posted = client_->send({.method = "POST", .url = base_ + "/echo", .body = "a=1"});
  ASSERT_TRUE(posted) << posted.error().message;
  EXPECT_EQ(posted->status, 201);
  EXPECT_EQ(posted->body, "POST a=1");

  fs::path file = fs::temp_directory_path() / "vc-http-upload.csv";
  std::string content(150000, 'c');
  content += "end";
  ASSERT_TRUE(writeFileAtomic(file, content));
  auto streamed = client_->send({.method = "POST",
                                 .url = base_ + "/echo",
                                 .headers = {{"Content-Type", "text/csv"}},
                                 .bodyFile = file.string()});
  ASSERT_TRUE(streamed) << streamed.error().message;
  EXPECT_EQ(streamed->status, 201);
  EXPECT_TRUE(streamed->body == "POST " + content)
      << streamed->body.size() << " bytes: " << streamed->body.substr(0, 80);

  // A file opened for an upload, then deleted by the user: the opened file goes out whole.
  auto opened = ReadOnlyFile::open(file, ReadOnlyFile::Links::Follow);
  ASSERT_TRUE(opened) << opened.error().message;
  ASSERT_TRUE(fs::remove(file));
  auto deleted = client_->send({.method = "POST",
                                .url = base_ + "/echo",
                                .headers = {{"Content-Type", "text/csv"}},
                                .bodyOpened = std::make_shared<const ReadOnlyFile>(std::move(*opened))});
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_TRUE(deleted->body == "POST " + content) << deleted->body.size() << " bytes";
}

TEST_F(HttpClientTest, FollowsRedirectsAndCutsLongAnswers) {
  auto moved = client_->send({.url = base_ + "/moved"});
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->status, 200);
  EXPECT_EQ(moved->body, "hello ");

  auto cut = client_->send({.url = base_ + "/big", .maxAnswerBytes = 1000});
  ASSERT_TRUE(cut) << cut.error().message;
  EXPECT_EQ(cut->body, std::string(1000, 'x'));
  EXPECT_TRUE(cut->cut);

  std::string pieces;
  auto streamed = client_->send({.url = base_ + "/big", .onBody = [&](std::string_view piece) {
                                   pieces += piece;
                                   return true;
                                 }});
  ASSERT_TRUE(streamed) << streamed.error().message;
  EXPECT_EQ(pieces.size(), 200000u);
  EXPECT_TRUE(streamed->body.empty());

  auto stopped = client_->send({.url = base_ + "/big", .onBody = [](std::string_view) { return false; }});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "Get \"" + base_ + "/big\": stopped");
}

// Neither libcurl nor WinHTTP follows a redirect of its own here (WinHTTP would carry every
// added header along): a key header never reaches another host, and a token goes there only
// when the request allows other hosts, without its Authorization.
TEST_F(HttpClientTest, RedirectsToAnotherHostCarryNoCredentials) {
  std::mutex mutex;
  std::vector<httplib::Headers> landed;
  LoopbackServer other("127.0.0.2");
  other.server().Get("/landing", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex);
    landed.push_back(request.headers);
    response.set_content("landed", "text/plain");
  });
  other.server().set_keep_alive_max_count(1);
  ASSERT_TRUE(other.start());
  HttpHeaders headers = {{"Authorization", "Bearer token-1"}, {"X-MBX-APIKEY", "key-1"}};
  for (int status : {302, 307}) {
    SCOPED_TRACE(status);
    std::string url = base_ + "/elsewhere?status=" + std::to_string(status) + "&to=" + other.address();
    auto kept = client_->send({.url = url, .headers = headers, .stayOnHost = true});
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_EQ(kept->status, status);
    EXPECT_EQ(kept->refusedRedirect, other.address().substr(7));
    EXPECT_EQ(kept->body, "");
    {
      std::lock_guard lock(mutex);
      EXPECT_TRUE(landed.empty());
    }

    auto followed = client_->send({.url = url, .headers = headers});
    ASSERT_TRUE(followed) << followed.error().message;
    EXPECT_EQ(followed->body, "landed");
    std::lock_guard lock(mutex);
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_EQ(landed[0].count("Authorization"), 0u);
    auto key = landed[0].find("X-MBX-APIKEY");
    ASSERT_NE(key, landed[0].end());
    EXPECT_EQ(key->second, "key-1");
    landed.clear();
  }
}

TEST_F(HttpClientTest, FailuresNameTheMethodTheAddressAndTheCause) {
  auto slow = client_->send({.url = base_ + "/slow", .timeout = std::chrono::seconds(1)});
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().message, "Get \"" + base_ + "/slow\": the request timed out");

  auto stopped = client_->send({.url = base_ + "/slow", .cancelled = [] { return true; }});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "Get \"" + base_ + "/slow\": stopped");

  std::string closed = "http://127.0.0.1:1/x";
  auto refused = client_->send({.method = "POST", .url = closed});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Post \"" + closed + "\": connection refused");
}

}  // namespace
}  // namespace vc
