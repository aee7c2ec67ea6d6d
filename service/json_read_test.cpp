/*
 * Checks that optionalIntOf and intOf agree on whole, fractional and out-of-range numbers and on
 * values they can't read.
 */
#include "service/json_read.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

TEST(JsonRead, NumbersBeyond64BitsReadAsMissing) {
  struct Case {
    const char* json;
    // Empty means no value, which intOf must turn into 0. Fractions are cut toward zero, so -3.5
    // gives -3.
    std::optional<std::int64_t> expected;
  } cases[] = {
      {R"({"n": 12})", 12},    {R"({"n": 12.9})", 12},   {R"({"n": -3.5})", -3},
      {R"({"n": 1e300})", {}}, {R"({"n": -1e300})", {}}, {R"({"n": 9.3e18})", {}},
      {R"({"n": "12"})", {}},  {R"({"n": null})", {}},   {R"([1])", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto value = nlohmann::json::parse(c.json);
    EXPECT_EQ(optionalIntOf(value, "n"), c.expected);
    EXPECT_EQ(intOf(value, "n"), c.expected.value_or(0));
  }
}

}  // namespace
}  // namespace vc
