/*
 * Checks header parsing, the search for the newest bar and the upload names. The file tests write
 * small files into a temporary folder and read them back through the functions under test.
 * Fallbacks of 1 and 42 can't be mistaken for a bar's time.
 */
#include "sync/history_file.h"

#include <gtest/gtest.h>

#include "testing/run_program.h"

namespace vc {
namespace {

constexpr std::int64_t k20240715At10 = 1721037600;  // 2024-07-15 10:00 as wall seconds

// ASSERT_TRUE needs a void function, and a failure leaves only this helper, not the test that
// called it.
void write(const fs::path& path, std::string_view text) {
  ASSERT_TRUE(writeFileAtomic(path, text));
}

TEST(MT5Header, ReadsTheAddOnsFirstLine) {
  auto header = parseMT5Header(
      "  # VelmoraChartsLink 1 symbol=EURUSD timeframe=M1 server=FOREX.com-Live_7 offset=10800\r");
  EXPECT_TRUE(header.ok);
  EXPECT_EQ(header.symbol, "EURUSD");
  EXPECT_EQ(header.timeframe, "M1");
  EXPECT_EQ(header.server, "FOREX.com-Live_7");
  EXPECT_EQ(header.offset, 10800);

  // The second symbol wins. "offset=x" is no number and "Offset" is another key, so the offset
  // ends as 0.
  auto later = parseMT5Header("# VelmoraChartsLink 1 symbol=A timeframe=H1 offset=x symbol=B Offset=5 junk");
  EXPECT_TRUE(later.ok);
  EXPECT_EQ(later.symbol, "B");
  EXPECT_EQ(later.offset, 0);

  for (const char* line : {"time,open,high,low,close", "# VelmoraChartsLink 1 timeframe=M1 offset=0",
                           "# VelmoraChartsLink 1 symbol=EURUSD", "# Other symbol=EURUSD timeframe=M1", ""}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(parseMT5Header(line).ok);
  }
}

TEST(MT5Header, ReadsOnlyTheFirstLineOfAFile) {
  testing::TempDir dir;
  fs::path path = dir / "EURUSD_M1.csv";
  write(path, "# VelmoraChartsLink 1 symbol=EURUSD timeframe=M1 server=S offset=7200\r\ntime,open\r\n");
  EXPECT_EQ(readMT5Header(path).offset, 7200);
  // A valid header on the second line doesn't count.
  write(path, "time,open\r\n# VelmoraChartsLink 1 symbol=EURUSD timeframe=M1\r\n");
  EXPECT_FALSE(readMT5Header(path).ok);
  EXPECT_FALSE(readMT5Header(dir / "missing.csv").ok);
}

TEST(LastBarUtc, TakesTheNewestBarOrTheFallback) {
  testing::TempDir dir;
  fs::path path = dir / "EURUSD_M1.csv";
  std::string head =
      "# VelmoraChartsLink 1 symbol=EURUSD timeframe=M1 server=S offset=10800\r\n"
      "time,open,high,low,close,tickvol,vol,spread\r\n";
  write(path, head + "2024.07.15 09:59,1.1,1.2,1.0,1.1,5,0,1\r\n2024.07.15 10:00,1.1,1.2,1.0,1.1,5,0,1\r\n");
  EXPECT_EQ(lastBarUTC(path, 10800, 1), k20240715At10 - 10800);

  // A long file: only its end is read.
  std::string rows;
  // 2000 rows of 32 bytes make 64000, far more than the 4096 bytes read. The blank line after the
  // last bar must be stepped over.
  for (int i = 0; i < 2000; ++i) rows += "2020.01.01 00:00,1,1,1,1,1,0,1\r\n";
  write(path, head + rows + "2024.07.15 10:00,1,1,1,1,1,0,1\r\n  \r\n");
  EXPECT_EQ(lastBarUTC(path, 7200, 1), k20240715At10 - 7200);

  // Neither the header nor the column line begins with a time.
  write(path, head);
  EXPECT_EQ(lastBarUTC(path, 0, 42), 42);
  write(path, "");
  EXPECT_EQ(lastBarUTC(path, 0, 42), 42);
  // A month of one digit is not accepted as a bar's time.
  write(path, head + "2024.7.15 10:00,1,1,1,1\r\n");
  EXPECT_EQ(lastBarUTC(path, 0, 42), 42);
  EXPECT_EQ(lastBarUTC(dir / "missing.csv", 0, 42), 42);
}

TEST(MT5FileName, KeepsLettersAndDigits) {
  EXPECT_EQ(mt5FileName("EURUSD.pro", "H1"), "MT5_EURUSDPRO_H1");
  EXPECT_EQ(mt5FileName("#US30", "M15"), "MT5_US30_M15");
  EXPECT_EQ(mt5FileName("GER40.cash", "m5"), "MT5_GER40CASH_M5");
  // The dot and hyphen go before the cut, so the twenty characters kept are A to T.
  EXPECT_EQ(mt5FileName("ABCDEFGHIJ.KLMNOPQRST-UVWXY", "M1"), "MT5_ABCDEFGHIJKLMNOPQRST_M1");
}

}  // namespace
}  // namespace vc
