#include "download/csv.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>

#include "testing/run_program.h"

namespace vc {
namespace {

std::string lineOf(const bar& b) {
  std::string out;
  appendBarLine(out, b);
  return out;
}

TEST(BarLine, ShortestPlainDecimals) {
  EXPECT_EQ(lineOf({1704067200, 42283.58, 42554.57, 42261.02, 42475.23, 1271.68108}),
            "1704067200,42283.58,42554.57,42261.02,42475.23,1271.68108\n");
  EXPECT_EQ(lineOf({1, 1.10000, 0.000012, 1e-05, -2.5, 0}), "1,1.1,0.000012,0.00001,-2.5,0\n");
  EXPECT_EQ(lineOf({-60, 100, 1e21, 123456789012.0, -0.0, 0.1 + 0.2}),
            "-60,100,1000000000000000000000,123456789012,0,0.30000000000000004\n");
}

// The fast path for short decimals agrees with the general shortest form.
TEST(BarLine, EveryValueReadsBackTheSame) {
  std::uint64_t seed = 88172645463325252ull;
  auto next = [&] { return seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17; };
  for (int i = 0; i < 200000; ++i) {
    double value;
    switch (i % 4) {
      case 0:
        value = static_cast<double>(next() % 10000000000000ull) / 1e8;
        break;  // 8 decimals
      case 1:
        value = static_cast<double>(next() % 100000000) / 100.0 - 500000;
        break;
      case 2:
        value = std::bit_cast<double>(next() >> 2);
        break;  // anything
      default:
        value = static_cast<double>(next() % 1000000) * 1e-9;
        break;
    }
    if (!std::isfinite(value)) continue;
    std::string line = lineOf({0, value, 0, 0, 0, 0});
    std::string text = line.substr(2, line.find(',', 2) - 2);
    char expected[400];
    auto end = std::to_chars(expected, expected + sizeof expected, value == 0 ? 0.0 : value,
                             std::chars_format::fixed)
                   .ptr;
    ASSERT_EQ(text, std::string(expected, end)) << i;
  }
}

TEST(WriteBars, WritesHeaderAndRowsUnderTheFinalNameOnly) {
  testing::TempDir dir;
  fs::path path = fs::path(dir.path()) / "Downloads" / "BTCUSDT_1M.csv";
  ASSERT_TRUE(writeBars(path, {{60, 1, 2, 0.5, 1.5, 10}, {120, 1.5, 2, 1, 1, 0}}));
  EXPECT_EQ(*readFile(path), "time,open,high,low,close,volume\n60,1,2,0.5,1.5,10\n120,1.5,2,1,1,0\n");
  EXPECT_FALSE(fileExists(partPath(path)));

  ASSERT_TRUE(writeBars(path, {{180, 1, 1, 1, 1, 1}}));  // a second run replaces the file
  EXPECT_EQ(*readFile(path), "time,open,high,low,close,volume\n180,1,1,1,1,1\n");
}

TEST(WriteBars, LargeListsGoThroughTheBuffer) {
  testing::TempDir dir;
  fs::path path = fs::path(dir.path()) / "big.csv";
  Bars bars;
  for (int i = 0; i < 100000; ++i) bars.push_back({i * 60, 1.23456, 2, 1, 1.5, static_cast<double>(i)});
  ASSERT_TRUE(writeBars(path, bars));
  std::string text = *readFile(path);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 100001);
  EXPECT_TRUE(text.ends_with("\n5999940,1.23456,2,1,1.5,99999\n"));
}

// The last step, taking the final name, fails when a folder holds that name; the ".part"
// goes with the failure as with every other.
TEST(WriteBars, AFailedWriteLeavesNoPartFile) {
  testing::TempDir dir;
  fs::path path = fs::path(dir.path()) / "EURUSD_1H.csv";
  ASSERT_TRUE(makeDirs(path));
  ASSERT_TRUE(writeFileAtomic(path / "inside", "x"));
  EXPECT_FALSE(writeBars(path, {{60, 1, 2, 0.5, 1.5, 10}}));
  EXPECT_FALSE(fs::exists(partPath(path)));
  EXPECT_TRUE(fileExists(path / "inside"));
}

TEST(WriteBars, UnwritableFolderIsAnError) {
  testing::TempDir dir;
  ASSERT_TRUE(writeFileAtomic(fs::path(dir.path()) / "file", "x"));
  EXPECT_FALSE(writeBars(fs::path(dir.path()) / "file" / "x.csv", {{1, 1, 1, 1, 1, 1}}));
}

}  // namespace
}  // namespace vc
