// VelmoraChartsLink.mq4 itself, on the add-on runtime: the candle and journal files it
// writes, read back by the program's own readers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "journal/journal_file.h"
#include "sync/history_file.h"
#include "testing/mql/test_helpers.h"

namespace vc::mqlrt {
namespace {

using nlohmann::json;

// Members are built in this order and destroyed in reverse: the add-on stops first, then the
// terminal goes, and the folder they write to goes last.
class Mt4Addon : public ::testing::Test {
 protected:
  Mt4Addon() {
    terminal.utc = kNow;
    terminal.account.login = 42;
    // 100 s short of two hours; the files are expected to say 7200, the rounded offset.
    terminal.serverOffset = 7100;
    terminal.symbols.push_back(eurusd());
  }

  fs::path link() const { return linkOf(dir.path()); }
  json journal() { return json::parse(read(link() / "journal_42.json")); }

  testing::TempDir dir;
  Terminal terminal{dir.path()};
  Addon addon{terminal};
};

TEST_F(Mt4Addon, WritesHistoryAndLiveFiles) {
  // Fewer than the ten bars that are sent at least, so the file has 2 head lines + 10 bars = 12
  // lines.
  addon.inputs["HistoryBars"] = "5";
  terminal.account.server = "FOREX.com-Live 7";
  ASSERT_TRUE(addon.start());
  auto history = lines(read(link() / "EURUSD_M1.csv"));
  ASSERT_EQ(history.size(), 12u);
  EXPECT_EQ(history[0],
            "# VelmoraChartsLink 1 symbol=EURUSD timeframe=M1 server=FOREX.com-Live_7 offset=7200");
  EXPECT_EQ(history[11], "2026.01.10 02:06,1.10190,1.10210,1.09990,1.10200,59,0,3");
  EXPECT_EQ(terminal.printed.at(0), "Velmora Charts: sent 10 M1 bars of EURUSD");
  Mt5Header header = readMT5Header(link() / "EURUSD_M1.csv");
  EXPECT_TRUE(header.ok);
  EXPECT_EQ(header.offset, 7200);
  addon.timer();
  // The same two head lines and the last three bars.
  EXPECT_EQ(lines(read(link() / "EURUSD_M1.live.csv")).size(), 5u);
  EXPECT_EQ(addon.comment(),
            "Velmora Charts: sending EURUSD M1 and this account's trades (keep VelmoraCharts.exe open)");
}

TEST_F(Mt4Addon, WritesOrdersOpenFirstWithoutPendingOnes) {
  // Type 6 is a balance entry, 0 and 1 are a buy and a sale, 2 and 3 are pending orders. Tickets 3
  // and 5 are therefore left out, the open sale 4 comes first, and the closed 1 and 2 follow.
  terminal.mt4Orders = {{1, "", 6, true, kNow, kNow, 0, 0, 0, 0, 0, 500, 0, 0, 0, "deposit"},
                        {2, "EURUSD", 0, true, kNow, kNow + 60, 0.1, 1.1, 1.2, 0, 0, 10, 0, 0, 0, "[tp]"},
                        {3, "EURUSD", 3, true, kNow, kNow, 0.1, 1.3, 0, 0, 0, 0, 0, 0, 0, "cancelled"},
                        {4, "EURUSD", 1, false, kNow, 0, 0.2, 1.1, 1.1, 0, 0, std::nan(""), 0, 0, 0, "x\x1f"},
                        {5, "EURUSD", 2, false, kNow, 0, 0.2, 1.0, 0, 0, 0, 0, 0, 0, 0, ""}};
  ASSERT_TRUE(addon.start());
  json written = journal();
  EXPECT_EQ(written["platform"], "mt4");
  EXPECT_EQ(written["offset"], 7200);
  EXPECT_FALSE(written.contains("days"));
  std::vector<std::int64_t> tickets;
  for (auto& row : written["orders"]) tickets.push_back(row["ticket"]);
  EXPECT_EQ(tickets, (std::vector<std::int64_t>{4, 1, 2}));
  EXPECT_EQ(written["orders"][1]["symbol"], "");
  EXPECT_EQ(written["orders"][1]["type"], "balance");
  EXPECT_TRUE(written["orders"][0]["profit"].is_null()) << "a number that isn't one";
  EXPECT_EQ(written["orders"][0]["comment"], "x\x1f") << "every control character escaped";
  EXPECT_EQ(terminal.printed.back(), "Velmora Charts: journal updated (3 trades)");
  EXPECT_FALSE(fs::exists(link() / "account_42.txt")) << "MetaTrader 4 writes no account file";
  auto read = readJournal(link() / "journal_42.json");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->Login, 42);
  EXPECT_EQ(read->Orders.size(), 3u);
}

TEST_F(Mt4Addon, KeepsTheOffsetMeasuredOnTheLastPrice) {
  ASSERT_TRUE(addon.start());
  addon.tick();  // measures 7100 s, a broker two hours ahead
  // The clock difference changes without a tick, so nothing new may be measured from it.
  terminal.serverOffset = 0;
  // The new order makes the journal differ. Finding it below proves that the file was written
  // again and that 7200 isn't left over from the first writing.
  terminal.mt4Orders.push_back({9, "EURUSD", 0, false, kNow, 0, 0.1, 1.1, 1.1, 0, 0, 0, 0, 0, 0, ""});
  terminal.utc += 15;
  addon.timer();
  EXPECT_EQ(journal()["offset"], 7200) << "no price since: the last price's offset";
  EXPECT_EQ(journal()["orders"].size(), 1u);
}

TEST_F(Mt4Addon, WritesTheHistoryAgainOnceAPriceGivesTheOffset) {
  // Sunday: the broker (two hours ahead) last priced on Friday night.
  terminal.utc = kNow + 36 * 3600;
  terminal.serverOffset = 7200;
  // On the broker's clock this is an hour before kNow. Taken as the current time it would give
  // 3600 - 36 * 3600 = -126000 s, or -35 hours, far outside the 14 hours allowed below.
  terminal.lastPrice = kNow + 7200 - 3600;
  ASSERT_TRUE(addon.start());
  fs::path history = link() / "EURUSD_M1.csv";
  std::int64_t offset = readMT5Header(history).offset;
  EXPECT_LE(std::abs(offset), 14 * 3600) << "not the hours since Friday's last price";

  terminal.utc += 60;
  // The tick sets the last price's time to the broker's present time, which makes the offset
  // measurable; the timer event after it rewrites the files.
  addon.tick();
  terminal.utc += 1;
  addon.timer();
  EXPECT_EQ(readMT5Header(history).offset, 7200) << "written again with the measured offset";
  EXPECT_EQ(journal()["offset"], 7200);
}

}  // namespace
}  // namespace vc::mqlrt
