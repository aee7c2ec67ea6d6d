#include "link/order_files.h"

#include <gtest/gtest.h>

namespace vc::link {
namespace {

TEST(LinkNames, BuildFileNames) {
  EXPECT_EQ(accountFileName(5012345), "account_5012345.txt");
  EXPECT_EQ(bookFileName(7), "book_7.json");
  EXPECT_EQ(orderFileName("ab12-cd34"), "ab12-cd34.txt");
  EXPECT_EQ(claimedFileName("ab12-cd34"), "ab12-cd34.taken");
  EXPECT_EQ(resultFileName("ab12-cd34"), "ab12-cd34.txt");
}

// The signed text is the same whichever line ends MetaTrader wrote, and without the auth line
// wherever it stands.
TEST(LinkSignature, SignedTextIsTheLinesButTheAuthLine) {
  const std::string expected = "id=ab12cd34\nok=1\n\nmessage=Bought 0.01 EURUSD\n";
  for (const char* file : {"id=ab12cd34\nok=1\n\nmessage=Bought 0.01 EURUSD\nauth=00ff\n",
                           "id=ab12cd34\r\nok=1\r\n\r\nmessage=Bought 0.01 EURUSD\r\nauth=00ff\r\n",
                           "auth=00ff\nid=ab12cd34\nok=1\n\nmessage=Bought 0.01 EURUSD",
                           "id=ab12cd34\nok=1\n\nauth=00ff\nmessage=Bought 0.01 EURUSD\n"})
    EXPECT_EQ(signedText(file), expected) << file;
  // "authority=" and "auth" alone are lines like any other.
  EXPECT_EQ(signedText("authority=x\nauth\n"), "authority=x\nauth\n");
}

TEST(LinkSignature, OneAuthLineOnly) {
  EXPECT_EQ(authOf("id=1\nauth=00ff\r\n"), "00ff");
  EXPECT_EQ(authOf("id=1\n"), std::nullopt);
  EXPECT_EQ(authOf("auth=00ff\nid=1\nauth=00ff\n"), std::nullopt);
  EXPECT_EQ(authOf("id=1\nauth=\n"), "");
}

}  // namespace
}  // namespace vc::link
