// Permissions as this system keeps them (Windows: the folder's, private to the user).
#include <gtest/gtest.h>

#include "binance/cache.h"
#include "testing/run_program.h"

namespace vc {
namespace {

TEST(BinanceCache, FileIsOwnerOnly) {
  testing::TempDir home;
  Env env;
  env.configDir = home.path();
  bnCache cache;
  cache.uid = "1";
  saveBinanceCache(env, cache);
  EXPECT_EQ(loadBinanceCache(env), cache);
  auto permissions = fs::status(env.binanceCacheFile()).permissions();
  EXPECT_EQ(permissions & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

}  // namespace
}  // namespace vc
