#include "download/csv.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <latch>
#include <thread>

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
  EXPECT_TRUE(partFilesOf(path).empty());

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
  EXPECT_TRUE(partFilesOf(path).empty());
  EXPECT_TRUE(fileExists(path / "inside"));
}

// Two downloads of one name at once: each writes a file of its own, and the name ends up
// holding one of them whole, never rows of both.
TEST(WriteBars, TwoWritersOfOneNameNeverMixTheirRows) {
  testing::TempDir dir;
  fs::path path = fs::path(dir.path()) / "SAME.csv";
  Bars eth, btc;
  for (int i = 0; i < 300000; ++i) {
    eth.push_back({i * 60, 2000, 2001, 1999, 2000.5, 1});
    btc.push_back({i * 60, 40000, 40001, 39999, 40000.5, 2});
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::latch start(2);
    Status first, second;
    std::thread other([&] {
      start.arrive_and_wait();
      second = writeBars(path, btc);
    });
    start.arrive_and_wait();
    first = writeBars(path, eth);
    other.join();
    EXPECT_TRUE(first && second);
    std::string text = *readFile(path);
    bool allEth = text.find(",40000,") == std::string::npos,
         allBtc = text.find(",2000,") == std::string::npos;
    EXPECT_TRUE(allEth != allBtc) << "rows of both downloads";
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 300001);
    EXPECT_TRUE(partFilesOf(path).empty());
  }
}

// A `get` killed while it wrote leaves its ".part"; the next `get` of that name removes it,
// and only it: a download of the name that still runs keeps its file, and other names and
// folders stay.
TEST(WriteBars, TheNextDownloadOfANameRemovesWhatAKilledOneLeft) {
  testing::TempDir dir;
  fs::path folder(dir.path());
  fs::path path = folder / "EURUSD_1H.csv";
  // No process has this number: above Linux's largest, and odd (Windows' are multiples of 4).
  std::string gone = "4194305";
  std::string running = std::to_string(thisProcessId());
  struct Case {
    std::string name;
    bool removed;
  } cases[] = {
      {"EURUSD_1H.csv." + gone + "-1.part", true},  // its writer was killed
      {"EURUSD_1H.csv.part", true},                 // an older version's
      {"EURUSD_1H.csv." + running + "-999.part", false},
      {"EURUSD_1H.csv.x-1.part", false},
      {"GBPUSD_1H.csv." + gone + "-1.part", false},
      {"EURUSD_1H.csv." + gone + "-2.part.txt", false},
  };
  for (const auto& c : cases) ASSERT_TRUE(writeFileAtomic(folder / c.name, "rows"));
  fs::path folderPart = folder / ("EURUSD_1H.csv." + gone + "-4.part");
  ASSERT_TRUE(makeDirs(folderPart));

  ASSERT_TRUE(writeBars(path, {{60, 1, 2, 0.5, 1.5, 10}}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(folder / c.name), !c.removed);
  }
  EXPECT_TRUE(fs::is_directory(folderPart));
}

TEST(WriteBars, UnwritableFolderIsAnError) {
  testing::TempDir dir;
  ASSERT_TRUE(writeFileAtomic(fs::path(dir.path()) / "file", "x"));
  EXPECT_FALSE(writeBars(fs::path(dir.path()) / "file" / "x.csv", {{1, 1, 1, 1, 1, 1}}));
}

}  // namespace
}  // namespace vc
