/*
 * Checks that tidy sorts by time and keeps one bar for each.
 */
#include "download/tidy.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

TEST(Tidy, LaterCopyWinsAndTimesAreSorted) {
  // Times 100 and 300 come twice; the later values, 9 and 7, stay.
  Bars bars = {{300, 3}, {100, 1}, {200, 2}, {100, 9}, {300, 7}};
  Bars expected = {{100, 9}, {200, 2}, {300, 7}};
  EXPECT_EQ(tidy(bars), expected);
}

TEST(Tidy, KeepsASortedListAsItIs) {
  Bars bars = {{100, 1}, {160, 2}, {220, 3}};
  EXPECT_EQ(tidy(bars), bars);
  EXPECT_TRUE(tidy({}).empty());
}

}  // namespace
}  // namespace vc
