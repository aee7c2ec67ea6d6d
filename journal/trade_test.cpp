/*
 * Checks which values price() treats as absent and how it rounds the rest.
 */
#include "journal/trade.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vc {
namespace {

TEST(Price, AbsentForNothingRoundedOtherwise) {
  EXPECT_FALSE(price(0));
  EXPECT_FALSE(price(std::nan("")));
  EXPECT_FALSE(price(HUGE_VAL));
  EXPECT_EQ(price(-0.5), -0.5);
  EXPECT_EQ(price(1.234567891), 1.23456789);
  // Absence is decided before rounding: 0.000000002 is 0.2 units of the eighth decimal, so it is
  // present yet 0.
  ASSERT_TRUE(price(0.000000002));
  EXPECT_EQ(*price(0.000000002), 0);
}

}  // namespace
}  // namespace vc
