#include "metatrader/link_signature.h"

#include <gtest/gtest.h>

#include <string>

namespace vc {
namespace {

TEST(LinkSignature, IsHmacSha256OfTheSignedText) {
  // HMAC-SHA256 with the 64 characters of the key as its key, worked out independently with
  // `printf 'id=ab12cd34\nok=1\n' | openssl dgst -sha256 -hmac <key>`.
  const std::string key = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  std::string file = withSignature(key, "id=ab12cd34\nok=1\n");
  EXPECT_EQ(file,
            "id=ab12cd34\nok=1\nauth=a60037f597bf5c2b850606fc67b8e28741042c8df33c9356efe821ea93fb3940\n");
  EXPECT_TRUE(signedWith(key, file));
  EXPECT_FALSE(signedWith(key, "id=ab12cd34\nok=0\n" + file.substr(file.find("auth="))));
  EXPECT_FALSE(signedWith(std::string(64, '1'), file));
  EXPECT_FALSE(signedWith("", file));
  EXPECT_FALSE(signedWith(key, "id=ab12cd34\nok=1\n"));
  EXPECT_TRUE(signedWith(key, "id=ab12cd34\r\nok=1\r\n" + file.substr(file.find("auth="))))
      << "MetaTrader's CR LF line ends";
}

}  // namespace
}  // namespace vc
