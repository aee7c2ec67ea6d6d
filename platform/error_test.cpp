/*
 * Checks that the two early-return macros either hand a value on or leave the calling function
 * with the first error, unchanged. Small helpers fail on negative numbers, and the tests look at
 * what comes back through them.
 */
#include "platform/error.h"

#include <gtest/gtest.h>

#include <memory>

namespace vc {
namespace {

Result<std::unique_ptr<int>> boxed(int value) {
  if (value < 0) return fail(Error{"negative", 418});
  return std::make_unique<int>(value);
}

// Unwraps two results in a row: the value of each is moved out, the first error returned whole.
Result<int> sumOfBoxes(int first, int second, int& evaluated) {
  // The comma expression counts evaluations: a macro that expanded its argument twice would leave
  // 2 here.
  VC_TRY_ASSIGN(auto one, (++evaluated, boxed(first)));
  std::unique_ptr<int> two;
  // Assigns to an existing variable; a unique_ptr can't be copied, so this compiles only while the
  // macro moves the value out.
  VC_TRY_ASSIGN(two, boxed(second));
  return *one + *two;
}

TEST(TryAssign, TakesTheValueOrReturnsTheError) {
  int evaluated = 0;
  EXPECT_EQ(sumOfBoxes(2, 3, evaluated), 5);
  EXPECT_EQ(evaluated, 1);
  auto failed = sumOfBoxes(-1, 3, evaluated);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "negative");
  EXPECT_EQ(failed.error().httpStatus, 418);
  EXPECT_EQ(evaluated, 2);
  EXPECT_EQ(sumOfBoxes(1, -1, evaluated).error().message, "negative");
}

Status checked(int value) {
  if (value < 0) return fail("negative");
  return {};
}

Status bothChecked(int first, int second) {
  VC_TRY(checked(first));
  VC_TRY(checked(second));
  return {};
}

TEST(Try, ReturnsTheFirstError) {
  EXPECT_TRUE(bothChecked(1, 2));
  EXPECT_EQ(bothChecked(1, -2).error().message, "negative");
}

}  // namespace
}  // namespace vc
