/*
 * Checks the way from a live file's text to the posted JSON, and the names derived from an upload
 * name. readText writes the text to a temporary file, because readLiveBars takes a path. The
 * expected times are worked out by hand from 2024-07-15 10:00 in each zone.
 */
#include "sync/live_bars.h"

#include <gtest/gtest.h>

#include "testing/run_program.h"

namespace vc {
namespace {

constexpr std::string_view kHeader =
    "# VelmoraChartsLink 1 symbol=EURUSD timeframe=M1 server=Demo offset=10800\r\n"
    "time,open,high,low,close,tickvol,vol,spread\r\n";

Result<std::vector<liveBar>> readText(const std::string& text, std::string_view zone) {
  testing::TempDir dir;
  fs::path path = dir / "EURUSD_M1.live.csv";
  if (!writeFileAtomic(path, text)) return fail("can't write the test file");
  return readLiveBars(path, zone);
}

TEST(ReadLiveBars, TurnsBrokerTimesIntoUtc) {
  std::string text = std::string(kHeader) + "2024.07.15 10:00,1.1,1.2,1.0,1.15,42,0,3\r\n";
  // In July New York is at UTC-4, so NY+7 is UTC+3 and 10:00 becomes 07:00 UTC.
  auto newYork = readText(text, "NY+7");
  ASSERT_TRUE(newYork);
  EXPECT_EQ(*newYork, (std::vector<liveBar>{{1721026800, 1.1, 1.2, 1.0, 1.15, 42}}));
  // Two hours off gives 08:00 UTC. The header still says offset=10800, so it is the zone argument
  // that decides.
  EXPECT_EQ(readText(text, "UTC+02:00").value()[0][0], 1721030400);
}

TEST(ReadLiveBars, SkipsLinesThatAreNoBars) {
  auto bars = readText(std::string(kHeader) +
                           "2024.07.15 10:00,1,2,0.5,1.5\r\n"   // five fields: volume 0
                           "2024.07.15 10:01,1,2,0.5\r\n"       // four fields
                           "2024.7.15 10:02,1,2,0.5,1.5,9\r\n"  // not a time
                           "\r\n"
                           "2024.07.15 10:03,x,2,nan,inf,7,0,1",  // unreadable numbers count as 0
                       "UTC");
  ASSERT_TRUE(bars);
  // The bars are 180 seconds apart, 10:00 and 10:03, as the lines between them are dropped.
  EXPECT_EQ(*bars, (std::vector<liveBar>{{1721037600, 1, 2, 0.5, 1.5, 0}, {1721037780, 0, 2, 0, 0, 7}}));
}

TEST(ReadLiveBars, FailsWithoutBarsOrWithABadZone) {
  // The column line is skipped like the header, which leaves no bars.
  EXPECT_EQ(readText(std::string(kHeader), "UTC").error().message, "no bars in it");
  EXPECT_EQ(readText(std::string(kHeader) + "2024.07.15 10:00,1,1,1,1\r\n", "Nowhere/City").error().message,
            "unknown time zone \"Nowhere/City\"");
  testing::TempDir dir;
  EXPECT_FALSE(readLiveBars(dir / "missing.live.csv", "UTC"));
}

TEST(LiveBody, WritesShortestDecimals) {
  // Whole numbers carry no ".0", and a very large one takes an exponent.
  EXPECT_EQ(liveBody({{1767225600, 1.08345, 1.1, 1, 1.08, 0}, {1767225660, 0.5, 2, 0.25, 1e21, 3}}),
            "{\"bars\":[[1767225600,1.08345,1.1,1,1.08,0],[1767225660,0.5,2,0.25,1e+21,3]]}");
}

TEST(LiveNames, LabelsMetaTraderAndCsvNames) {
  EXPECT_EQ(mt5SymbolOf("MT5_EURUSD_H1"), "EURUSD");
  EXPECT_EQ(mt5SymbolOf("MT5_US30_M15"), "US30");
  EXPECT_EQ(mt5SymbolOf("MT5_A_B_M1"), "A_B");
  // An empty symbol, no second "_", no prefix, and a prefix in lower case.
  for (const char* name : {"MT5__H1", "MT5_H1", "EURUSD_H1", "mt5_EURUSD_H1"})
    EXPECT_FALSE(mt5SymbolOf(name)) << name;

  EXPECT_EQ(cleanName("eur-usd m1.csv"), "EUR_USD_M1");
  EXPECT_EQ(cleanName("__prices.txt"), "PRICES");
  EXPECT_EQ(cleanName("a.txt.csv"), "A");
  // An ending in capitals is not removed, so its dot becomes "_".
  EXPECT_EQ(cleanName("A.CSV"), "A_CSV");
  EXPECT_EQ(cleanName(std::string(40, 'x')), std::string(30, 'X'));
}

}  // namespace
}  // namespace vc
