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

}  // namespace
}  // namespace vc::link
