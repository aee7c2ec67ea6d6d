#include <gtest/gtest.h>

#include "platform/crypto.h"
#include "platform/url.h"

namespace vc {
namespace {

TEST(Url, ParsesTheParts) {
  auto url = parseUrl("HTTPS://me@host.example:8443/a/b?x=1#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->user, "me");
  EXPECT_EQ(url->host, "host.example:8443");
  EXPECT_EQ(url->hostname(), "host.example");
  EXPECT_EQ(url->path, "/a/b");
  EXPECT_EQ(url->query, "x=1");
  EXPECT_EQ(parseUrl("http://[::1]:80")->hostname(), "::1");
  EXPECT_TRUE(parseUrl("host.example")->host.empty());
}

TEST(Crypto, KnownDigests) {
  EXPECT_EQ(toHex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // RFC 4231 test case 2.
  EXPECT_EQ(toHex(hmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

}  // namespace
}  // namespace vc
