/*
 * Feeds short CSV texts to peekCsv and compares the summary, or the error message, with what is
 * expected. The accepted texts run through one table and one loop, so a new layout needs just
 * another row. The refused ones check the wording as well, because the message is what the caller
 * gets to see.
 */
#include "devservice/csv_peek.h"

#include <gtest/gtest.h>

namespace vc::dev {
namespace {

// The rows come back to UTC in different ways: 02:00 with offset=7200 is 00:00 UTC, or 1767225600.
// In July New York is at UTC-4, so "NY+7" is UTC+3 and 07:00 becomes 04:00 UTC, or 1782878400.
TEST(CsvPeek, ReadsTheLayoutsItKnows) {
  struct Case {
    const char* what;
    std::string text;
    std::string zone;
    CsvSummary want;
  } cases[] = {
      {"program's own",
       "time,open,high,low,close,volume\n1767225600,1,2,0.5,1.5,10\n1767229200,1,2,0.5,1.5,10\n",
       "",
       {2, "1h", 1767225600, 1767229200, "unix"}},
      {"milliseconds, no header",
       "1767225600000,1,2,0.5,1.5\n1767225660000,1,2,0.5,1.5\n",
       "",
       {2, "1m", 1767225600, 1767225660, "unix"}},
      {"add-on file, broker clock",
       "# VelmoraChartsLink 1 symbol=EURUSD timeframe=M5 server=X offset=7200\r\n"
       "time,open,high,low,close,tickvol,vol,spread\r\n2026.01.01 02:00,1,2,0.5,1.5,3,0,1\r\n"
       "2026.01.01 02:05,1,2,0.5,1.5,3,0,1\r\n",
       "",
       {2, "5m", 1767225600, 1767225900, "mt5"}},
      {"date and time columns in a fixed zone",
       "Date;Time;Open;High;Low;Close\n2026-01-01;02:00;1;2;0.5;1.5\n"
       "2026-01-02;02:00;1;2;0.5;1.5\n",
       "UTC+02:00",
       {2, "1D", 1767225600, 1767312000, "dates"}},
      {"New York plus seven",
       "2026-07-01 07:00,1,2,0.5,1.5\n2026-07-01 11:00,1,2,0.5,1.5\n",
       "NY+7",
       {2, "4h", 1782878400, 1782892800, "dates"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = peekCsv(c.text, c.zone);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->bars, c.want.bars);
    EXPECT_EQ(got->tf, c.want.tf);
    EXPECT_EQ(got->from, c.want.from);
    EXPECT_EQ(got->to, c.want.to);
    EXPECT_EQ(got->format, c.want.format);
  }
}

TEST(CsvPeek, RefusesWhatIsNoCandleFile) {
  EXPECT_EQ(peekCsv("", "").error().message, "no candles could be read from that file");
  EXPECT_EQ(peekCsv("name,price\nfoo,1\nbar,2\nbaz,3\n", "").error().message,
            "no candles could be read from that file (line 2 isn't one)");
  EXPECT_EQ(peekCsv("\x89PNG\r\n\x1a\n", "").error().message.substr(0, 30), "no candles could be read from ");
  // The candle itself is readable; its wall-clock time can't be converted without a known zone.
  EXPECT_EQ(peekCsv("2026-01-01 00:00,1,2,0.5,1.5\n", "Mars/Base").error().message,
            "unknown time zone Mars/Base");
}

}  // namespace
}  // namespace vc::dev
