/*
 * Checks address parsing, digests and the redirect rules without any network. For redirects,
 * followRedirects gets a RedirectingServer as its exchange and calls it once per hop; the server
 * answers from a table of routes and records what it was sent. The tests then compare the final
 * answer with the recorded hops, which show which addresses were asked and what went along.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/crypto.h"
#include "platform/http.h"
#include "platform/url.h"

namespace vc {
namespace {

TEST(Url, ParsesTheParts) {
  auto url = parseUrl("HTTPS://me@host.example:8443/a/b?x=1#top");
  ASSERT_TRUE(url);
  // The scheme comes out in lower case although it was written in capitals.
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->user, "me");
  // The host keeps its port, while hostname() drops it, along with the brackets of an IPv6 address
  // as the "::1" case below shows.
  EXPECT_EQ(url->host, "host.example:8443");
  EXPECT_EQ(url->hostname(), "host.example");
  EXPECT_EQ(url->path, "/a/b");
  EXPECT_EQ(url->query, "x=1");
  EXPECT_EQ(parseUrl("http://[::1]:80")->hostname(), "::1");
  // Text without a scheme still parses; an empty host is the sign that it is no full address.
  EXPECT_TRUE(parseUrl("host.example")->host.empty());
}

TEST(Crypto, KnownDigests) {
  EXPECT_EQ(toHex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // RFC 4231 test case 2.
  EXPECT_EQ(toHex(hmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

// A server that answers each address with a status and a Location, and notes every hop.
struct RedirectingServer {
  // Keyed by the whole address after resolving, so a relative Location must have been made
  // absolute before the next hop finds its route.
  std::map<std::string, std::pair<int, std::string>> routes;
  std::vector<HttpRequest> hops;

  Result<HttpAnswer> operator()(const HttpRequest& hop) {
    // A copy, so each hop keeps the method, headers and body it had, whatever the caller does with
    // its request afterwards.
    hops.push_back(hop);
    auto found = routes.find(hop.url);
    HttpAnswer answer;
    // An address without a route ends the chain: 200 and no Location.
    answer.status = found == routes.end() ? 200 : found->second.first;
    if (found != routes.end()) answer.headers = {{"location", found->second.second}};
    return answer;
  }
  // Compares the name exactly as the tests spell it; at() throws for a hop that never took place.
  bool sawAuthorization(std::size_t hop) const {
    for (const auto& [name, value] : hops.at(hop).headers)
      if (name == "Authorization") return true;
    return false;
  }
};

TEST(Redirects, CredentialsAndKeysStayWithTheirServer) {
  // Each row is one redirect from `from`. A relative "c" replaces the last segment, so /a/b leads
  // to /a/c; "//API.example/b" takes over the scheme and counts as the same host despite its
  // capitals. Another port on the same host already loses Authorization, and a fragment such as
  // "#x" is not sent on.
  struct Case {
    std::string from, location;
    bool stayOnHost;
    std::string next;     // the address asked next, empty when the redirect is not followed
    bool authorization;   // Authorization still sent there
    // Keeps the port when the Location names one, and stays empty without stayOnHost even where
    // the redirect isn't followed, as from https to http.
    std::string refused;  // refusedRedirect
  } cases[] = {
      {"https://api.example/a/b?q=1", "/c?d=2", false, "https://api.example/c?d=2", true, ""},
      {"https://api.example/a/b", "c", true, "https://api.example/a/c", true, ""},
      {"https://api.example/a", "?page=2", true, "https://api.example/a?page=2", true, ""},
      {"https://api.example/a", "//API.example/b", true, "https://API.example/b", true, ""},
      {"http://api.example/a", "https://api.example/b", true, "https://api.example/b", true, ""},
      {"https://api.example/a", "https://cdn.example/b#x", false, "https://cdn.example/b", false, ""},
      {"https://api.example/a", "http://api.example/b", false, "", false, ""},
      {"https://api.example/a", "https://api.example:8443/b", false, "https://api.example:8443/b", false, ""},
      {"https://api.example/a", "https://cdn.example/b", true, "", false, "cdn.example"},
      {"https://api.example/a", "http://api.example/b", true, "", false, "api.example"},
      {"https://api.example/a", "https://evil.example:444/b", true, "", false, "evil.example:444"},
      {"https://api.example/a", "ftp://api.example/b", true, "", false, "api.example"},
      {"https://api.example/a", "ftp://api.example/b", false, "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.location);
    RedirectingServer server;
    server.routes[c.from] = {302, c.location};
    HttpRequest request{.url = c.from, .headers = {{"Authorization", "Bearer t"}, {"X-Key", "k"}}};
    request.stayOnHost = c.stayOnHost;
    // std::ref matters: HttpExchange is a std::function and would otherwise hold a copy of the
    // server, leaving `server.hops` here empty.
    auto answer = followRedirects(request, std::ref(server));
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->refusedRedirect, c.refused);
    // A redirect that isn't followed is a successful answer with its own 302, and the single hop
    // proves that the other address was not asked.
    if (c.next.empty()) {
      EXPECT_EQ(answer->status, 302);
      EXPECT_EQ(server.hops.size(), 1u);
      continue;
    }
    EXPECT_EQ(answer->status, 200);
    ASSERT_EQ(server.hops.size(), 2u);
    EXPECT_EQ(server.hops[1].url, c.next);
    EXPECT_EQ(server.sawAuthorization(1), c.authorization);
  }
}

TEST(Redirects, MethodsBodiesAndTheLimit) {
  RedirectingServer server;
  // One chain shows both rules: the 307 repeats the POST with its body at /kept, then the 303
  // turns it into a GET at /seen.
  server.routes["http://h/post"] = {307, "/kept"};
  server.routes["http://h/kept"] = {303, "/seen"};
  HttpRequest post{.method = "POST",
                   .url = "http://h/post",
                   .headers = {{"Content-Type", "application/json"}},
                   .body = "{}"};
  auto answer = followRedirects(post, std::ref(server));
  ASSERT_TRUE(answer);
  ASSERT_EQ(server.hops.size(), 3u);
  EXPECT_EQ(server.hops[1].method, "POST");
  EXPECT_EQ(server.hops[1].body, "{}");
  EXPECT_EQ(server.hops[2].method, "GET");
  EXPECT_EQ(server.hops[2].body, "");
  // Content-Type described the body, so it goes when the body does.
  EXPECT_TRUE(server.hops[2].headers.empty());

  RedirectingServer loop;
  loop.routes["http://h/loop"] = {301, "/loop"};
  auto endless = followRedirects({.url = "http://h/loop"}, std::ref(loop));
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().message, "Get \"http://h/loop\": stopped after 10 redirects");
  // The first request and the 10 redirects followed make 11 hops; the redirect in the eleventh
  // answer is the one that fails.
  EXPECT_EQ(loop.hops.size(), 11u);

  RedirectingServer nowhere;
  // The Location header is there but empty, which counts as having none.
  nowhere.routes["http://h/x"] = {302, ""};
  auto plain = followRedirects({.url = "http://h/x"}, std::ref(nowhere));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 302);  // no Location: the answer as it is
}

TEST(Redirects, TheRefusalIsASentence) {
  HttpAnswer answer;
  answer.refusedRedirect = "evil.example";
  EXPECT_EQ(refusedRedirectText("Twelve Data", answer),
            "Twelve Data sent this PC to another address (evil.example); nothing was sent there");
}

}  // namespace
}  // namespace vc
