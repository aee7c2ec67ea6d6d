/*
 * Runs the same texts through parseInteger and parseDecimal, since a text may suit one and not the
 * other.
 */
#include "core/numbers.h"

#include <gtest/gtest.h>

#include <optional>

namespace vc {
namespace {

TEST(ParseNumbers, TakeOnlyTheWholeText) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> integer;
    std::optional<double> decimal;
  };
  // The last two rows sit on the int64 limit: one more than INT64_MAX is out of range for the
  // integer but still a finite double. 1e999 overflows a double, so both refuse it.
  const Case cases[] = {
      {"42", 42, 42.0},
      {"-7", -7, -7.0},
      {"1.5", std::nullopt, 1.5},
      {"3e-4", std::nullopt, 3e-4},
      {"", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
      {"+1", std::nullopt, std::nullopt},
      {"1x", std::nullopt, std::nullopt},
      {"inf", std::nullopt, std::nullopt},
      {"nan", std::nullopt, std::nullopt},
      {"1e999", std::nullopt, std::nullopt},
      {"9223372036854775807", INT64_MAX, 9223372036854775807.0},
      {"9223372036854775808", std::nullopt, 9223372036854775808.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseInteger(c.text), c.integer);
    EXPECT_EQ(parseDecimal(c.text), c.decimal);
  }
}

}  // namespace
}  // namespace vc
