// The WinHTTP client against a small server on 127.0.0.1 (cpp-httplib, which the Linux
// test uses, is built for Linux only).
#include "platform/http.h"

#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/fs.h"

namespace vc {
namespace {

struct SeenRequest {
  std::string head;  // request line and headers
  std::string body;  // chunked bodies decoded
  std::string target() const {
    return head.substr(head.find(' ') + 1, head.find(' ', head.find(' ') + 1) - head.find(' ') - 1);
  }
  std::string header(const std::string& name) const {
    auto at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    at += name.size() + 4;
    return head.substr(at, head.find("\r\n", at) - at);
  }
};

std::string reply(int status, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

// Answers every connection with the handler's whole reply, then closes it. Any 127.x
// address is this PC: another one stands for another host.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::function<std::string(const SeenRequest&)> handler,
                          std::string host = "127.0.0.1")
      : handler_(std::move(handler)), address_(std::move(host)) {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, address_.c_str(), &address.sin_addr);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    int length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    ::closesocket(listener_);
    thread_.join();
  }
  std::string base() const { return "http://" + address_ + ":" + std::to_string(port_); }

 private:
  void serve() {
    for (;;) {
      SOCKET client = ::accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      std::thread([this, client] { answer(client); }).detach();
    }
  }

  void answer(SOCKET client) {
    std::string data;
    char buffer[65536];
    auto more = [&] {
      int got = ::recv(client, buffer, sizeof buffer, 0);
      if (got > 0) data.append(buffer, static_cast<std::size_t>(got));
      return got > 0;
    };
    while (data.find("\r\n\r\n") == std::string::npos && more()) {
    }
    SeenRequest request;
    std::size_t end = data.find("\r\n\r\n");
    if (end != std::string::npos) {
      request.head = data.substr(0, end + 2);
      std::string rest = data.substr(end + 4);
      data = rest;
      if (request.header("Transfer-Encoding") == "chunked") {
        while (data.find("0\r\n\r\n") != 0 && data.find("\r\n0\r\n\r\n") == std::string::npos && more()) {
        }
        for (std::size_t at = 0;;) {
          std::size_t size = std::stoul(data.substr(at), nullptr, 16);
          if (size == 0) break;
          at = data.find("\r\n", at) + 2;
          request.body += data.substr(at, size);
          at += size + 2;
        }
      } else {
        std::size_t length = std::stoul("0" + request.header("Content-Length"));
        while (data.size() < length && more()) {
        }
        request.body = data;
      }
    }
    std::string out = handler_(request);
    ::send(client, out.data(), static_cast<int>(out.size()), 0);
    ::shutdown(client, SD_SEND);
    while (::recv(client, buffer, sizeof buffer, 0) > 0) {
    }
    ::closesocket(client);
  }

  std::function<std::string(const SeenRequest&)> handler_;
  std::string address_;
  SOCKET listener_;
  int port_ = 0;
  std::thread thread_;
};

std::string route(const SeenRequest& request) {
  std::string target = request.target().substr(0, request.target().find('?'));
  // Through a proxy the target is the whole address.
  if (target.starts_with("http://")) target = target.substr(target.find('/', 7));
  if (target == "/proxied") return reply(200, "via proxy to " + request.target());
  // A proxy that wants to know who asks (user "trader", password "secret").
  if (target == "/proxy-login") {
    if (request.header("Proxy-Authorization") == "Basic dHJhZGVyOnNlY3JldA==")
      return reply(200, "signed in to the proxy");
    return reply(407, "who are you", "Proxy-Authenticate: Basic realm=\"office\"\r\n");
  }
  if (target == "/hello") return reply(200, "hello " + request.header("X-Name"), "X-Reply: Yes\r\n");
  if (target == "/echo")
    return reply(201, request.head.substr(0, request.head.find(' ')) + " " + request.body);
  if (target == "/moved") return reply(302, "", "Location: /hello\r\n");
  if (target == "/elsewhere") {
    std::string to = request.target().substr(request.target().find("to=") + 3);
    return reply(307, "not for reading", "Location: " + to + "/landing\r\n");
  }
  if (target == "/big") return reply(200, std::string(200000, 'x'));
  if (target == "/slow") {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return reply(200, "late");
  }
  return reply(404, "no");
}

class WinHttpTest : public ::testing::Test {
 protected:
  LoopbackServer server_{route};
  std::string base_ = server_.base();
  std::shared_ptr<HttpClient> client_ = newHttpClient(std::chrono::seconds(30));
};

TEST_F(WinHttpTest, AnswersWithStatusHeadersAndBody) {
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
TEST_F(WinHttpTest, ProxyFromTheEnvironment) {
  setenv("http_proxy", base_.c_str(), 1);
  auto proxied = client_->send({.url = "http://velmora.example/proxied?x=1"});
  unsetenv("http_proxy");
  ASSERT_TRUE(proxied) << proxied.error().message;
  EXPECT_TRUE(proxied->body.starts_with("via proxy to http://velmora.example")) << proxied->body;
  EXPECT_TRUE(proxied->body.ends_with("/proxied?x=1")) << proxied->body;
}

// A 407 is answered through WinHTTP's own authentication with the user and password the
// proxy variable names; without them the 407 is the answer.
TEST_F(WinHttpTest, AProxyThatAsksWhoWeAreIsAnswered) {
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

TEST_F(WinHttpTest, SendsBodiesFromMemoryAndFromAFile) {
  auto posted = client_->send({.method = "POST", .url = base_ + "/echo", .body = "a=1"});
  ASSERT_TRUE(posted) << posted.error().message;
  EXPECT_EQ(posted->status, 201);
  EXPECT_EQ(posted->body, "POST a=1");

  fs::path file = fs::temp_directory_path() / "vc-http-upload.csv";
  std::string content(150000, 'c');
  content += "end";
  ASSERT_TRUE(writeFileAtomic(file, content));
  auto streamed = client_->send({.method = "POST", .url = base_ + "/echo", .bodyFile = file.string()});
  ASSERT_TRUE(streamed) << streamed.error().message;
  EXPECT_TRUE(streamed->body == "POST " + content) << streamed->body.size() << " bytes";

  // A file opened for an upload, then deleted by the user: the opened file goes out whole.
  auto opened = ReadOnlyFile::open(file, ReadOnlyFile::Links::Follow);
  ASSERT_TRUE(opened) << opened.error().message;
  ASSERT_TRUE(fs::remove(file));
  auto deleted = client_->send({.method = "POST",
                                .url = base_ + "/echo",
                                .bodyOpened = std::make_shared<const ReadOnlyFile>(std::move(*opened))});
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_TRUE(deleted->body == "POST " + content) << deleted->body.size() << " bytes";
}

TEST_F(WinHttpTest, FollowsRedirectsAndCutsLongAnswers) {
  auto moved = client_->send({.url = base_ + "/moved"});
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->status, 200);
  EXPECT_EQ(moved->body, "hello ");

  auto cut = client_->send({.url = base_ + "/big", .maxAnswerBytes = 1000});
  ASSERT_TRUE(cut) << cut.error().message;
  EXPECT_EQ(cut->body, std::string(1000, 'x'));
  EXPECT_TRUE(cut->cut);

  std::size_t streamedBytes = 0;
  auto streamed = client_->send({.url = base_ + "/big", .onBody = [&](std::string_view piece) {
                                   streamedBytes += piece.size();
                                   return true;
                                 }});
  ASSERT_TRUE(streamed) << streamed.error().message;
  EXPECT_EQ(streamedBytes, 200000u);
  EXPECT_TRUE(streamed->body.empty());

  auto stopped = client_->send({.url = base_ + "/big", .onBody = [](std::string_view) { return false; }});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "Get \"" + base_ + "/big\": stopped");
}

// WinHTTP follows no redirect of its own, which would carry every added header along: a key
// header never reaches another host, and a token goes there only when the request allows
// other hosts, without its Authorization.
TEST_F(WinHttpTest, RedirectsToAnotherHostCarryNoCredentials) {
  std::mutex mutex;
  std::vector<SeenRequest> landed;
  LoopbackServer other(
      [&](const SeenRequest& request) {
        std::lock_guard lock(mutex);
        landed.push_back(request);
        return reply(200, "landed");
      },
      "127.0.0.2");
  std::string url = base_ + "/elsewhere?to=" + other.base();
  HttpHeaders headers = {{"Authorization", "Bearer token-1"}, {"X-MBX-APIKEY", "key-1"}};
  auto kept = client_->send({.url = url, .headers = headers, .stayOnHost = true});
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(kept->status, 307);
  EXPECT_EQ(kept->refusedRedirect, other.base().substr(7));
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
  EXPECT_EQ(landed[0].header("Authorization"), "");
  EXPECT_EQ(landed[0].header("X-MBX-APIKEY"), "key-1");
}

TEST_F(WinHttpTest, FailuresNameTheMethodTheAddressAndTheCause) {
  auto slow = client_->send({.url = base_ + "/slow", .timeout = std::chrono::seconds(1)});
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().message, "Get \"" + base_ + "/slow\": the request timed out");

  auto stopped = client_->send({.url = base_ + "/slow", .cancelled = [] { return true; }});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "Get \"" + base_ + "/slow\": stopped");

  // A stop asked for while the owner works on a piece of the answer, outside any call on
  // the request: the owner's next call on it ends the request, none after.
  std::atomic<bool> stop{false};
  int pieces = 0;
  auto midway = client_->send({.url = base_ + "/big",
                               .onBody =
                                   [&](std::string_view) {
                                     ++pieces;
                                     stop = true;
                                     std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                                     return true;
                                   },
                               .cancelled = [&] { return stop.load(); }});
  ASSERT_FALSE(midway);
  EXPECT_EQ(midway.error().message, "Get \"" + base_ + "/big\": stopped");
  EXPECT_EQ(pieces, 1);

  std::string closed = "http://127.0.0.1:1/x";
  auto refused = client_->send({.method = "POST", .url = closed});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Post \"" + closed + "\": connection refused");
}

}  // namespace
}  // namespace vc
