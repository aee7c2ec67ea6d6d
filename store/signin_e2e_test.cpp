// Several windows of the real executable saving the sign-in record at once, from its first
// use on: each save lands.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "testing/run_program.h"
#include "testing/sync_background.h"

namespace vc {
namespace {

TEST(SignInRecordEndToEnd, SavesAtTheSameMomentAllLand) {
  testing::TempDir home;
  auto env = testing::isolatedEnv(home.path());
  std::vector<std::unique_ptr<testing::BackgroundProgram>> windows;
  for (int i = 0; i < 6; ++i)
    windows.push_back(std::make_unique<testing::BackgroundProgram>(
        testing::executable(), std::vector<std::string>{i % 2 ? "binance" : "mt5", i % 2 ? "off" : "logout"},
        env));
  for (auto& window : windows) {
    EXPECT_EQ(window->wait(60), 0) << window->out() << window->err();
    EXPECT_EQ(window->err(), "");
  }
  auto again = testing::runProgram(testing::executable(), {"binance", "off"}, {.env = env});
  EXPECT_EQ(again.status, 0) << again.err;
}

}  // namespace
}  // namespace vc
