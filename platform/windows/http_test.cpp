// What WinHTTP's client does beyond the HTTP client's shared tests (platform/http_test.cpp).
#include "platform/http.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "testing/loopback_server.h"

namespace vc {
namespace {

// A stop asked for while the owner works on a piece of the answer, outside any call on the
// request: the owner's next call on it ends the request, none after.
TEST(WinHttp, AStopAskedForMidwayEndsTheRequestAtTheNextCall) {
  testing::LoopbackServer server;
  server.server().Get("/big", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(200000, 'x'), "text/plain");
  });
  server.server().set_keep_alive_max_count(1);
  ASSERT_TRUE(server.start());
  std::string base = server.address();
  auto client = newHttpClient(std::chrono::seconds(30));
  std::atomic<bool> stop{false};
  int pieces = 0;
  auto midway = client->send({.url = base + "/big",
                              .onBody =
                                  [&](std::string_view) {
                                    ++pieces;
                                    stop = true;
                                    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                                    return true;
                                  },
                              .cancelled = [&] { return stop.load(); }});
  ASSERT_FALSE(midway);
  EXPECT_EQ(midway.error().message, "Get \"" + base + "/big\": stopped");
  EXPECT_EQ(pieces, 1);
}

}  // namespace
}  // namespace vc
