/*
 * Checks that the cache survives encoding and decoding, and that bad input gives empty parts
 * instead of a failure. Most cases work on the text alone; the size limit is tested through a real
 * file in a temporary folder.
 */
#include "binance/cache.h"

#include <gtest/gtest.h>

#include <sstream>

#include "testing/run_program.h"

namespace vc {
namespace {

TEST(BinanceCache, RoundTripsAndKeepsTheKeyOrder) {
  bnCache cache;
  cache.uid = "42";
  cache.futures["BTCUSDT"] = {bnFill{1, "BTCUSDT", "BUY", false, 100.5, 0.001, 0, 0.04, "USDT", 5, "BOTH"}};
  cache.spot["ETHBTC"] = {bnFill{9, "ETHBTC", "", true, 0.05, 2, 0, 0.001, "BNB", 6, ""}};
  cache.since["BTCUSDT"] = 123;
  std::string text = encodeBinanceCache(cache);
  // Sorted names would put "futures" before "uid" and "since" before "spot", so these two checks
  // fail if the order of insertion is lost.
  EXPECT_LT(text.find("\"uid\""), text.find("\"futures\""));
  EXPECT_LT(text.find("\"spot\""), text.find("\"since\""));
  EXPECT_NE(text.find("\"price\":\"100.5\""), std::string::npos);
  EXPECT_EQ(decodeBinanceCache(text), cache);
}

TEST(BinanceCache, ABrokenTextFromBinanceDoesNotStopTheSave) {
  bnCache cache;
  // The byte 0xff can't occur in UTF-8. The symbol comes back altered, so only the number of
  // symbols is compared.
  cache.spot["BTC\xffUSDT"] = {bnFill{1, "BTC\xffUSDT", "", true, 1, 1, 0, 0, "\xfe", 5, ""}};
  std::string text = encodeBinanceCache(cache);
  EXPECT_EQ(decodeBinanceCache(text).spot.size(), 1u);
}

TEST(BinanceCache, DamagedOrPartialFilesReadAsEmpty) {
  // The text breaks off after "uid", yet even that is dropped, because the parse fails as a whole.
  EXPECT_EQ(decodeBinanceCache("{\"uid\":\"7\",\"spot\":"), bnCache{});
  bnCache partial = decodeBinanceCache(R"({"uid":"7","futures":null})");
  EXPECT_EQ(partial.uid, "7");
  EXPECT_TRUE(partial.futures.empty() && partial.spot.empty() && partial.since.empty());
}

TEST(BinanceCache, AFileTooLargeReadsAsEmptyWithALine) {
  testing::TempDir home;
  Env env;
  env.configDir = home.path();
  std::ostringstream out;
  env.console = std::make_shared<Console>(out, out);
  bnCache cache;
  cache.uid = "42";
  saveBinanceCache(env, cache);
  // One byte past the limit, 134217729, is the smallest size that is refused.
  fs::resize_file(env.binanceCacheFile(), kBinanceCacheLimit + 1);
  EXPECT_EQ(loadBinanceCache(env), bnCache{});
  EXPECT_EQ(
      out.str(),
      "✗ binance-fills.json: the file is over 128 MB, so it isn't read; the Binance fills are read again\n");
}

}  // namespace
}  // namespace vc
