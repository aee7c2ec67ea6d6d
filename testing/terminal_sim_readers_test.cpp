// The simulator's files, read by the program's own readers: what the sync, journal and
// relay tests get from it is what the program accepts.
#include <gtest/gtest.h>

#include "journal/journal_file.h"
#include "link/order_files.h"
#include "platform/fs.h"
#include "sync/history_file.h"
#include "sync/kv_file.h"
#include "sync/live_bars.h"
#include "testing/run_program.h"
#include "testing/terminal_sim.h"

namespace vc::testing {
namespace {

namespace fs = std::filesystem;

// Runs the simulator in a temporary folder and reads the files it wrote with the program's own
// readers, so a layout that drifts from what they accept fails here. Each test sets utcNow to this
// fixed time before start, which makes the expected times exact. It lies 40 seconds into a minute,
// so the forming bar opens at 1767999960.
constexpr std::int64_t kNow = 1768000000;

TEST(TerminalSimReaders, CandleFilesReadAsTheAddOnsOwn) {
  TempDir dir;
  TerminalSim sim(dir.path());
  sim.utcNow = kNow;
  // Bars are stored in broker time, two hours ahead, and both readers must bring them back to UTC.
  sim.serverOffset = 7200;
  sim.account.login = 7;
  // The space comes back from the header as an underscore.
  sim.account.server = "FOREX.com-Live 7";
  sim.symbols.push_back(simSymbol("EURUSD", kNow + 7200, 50));
  ASSERT_TRUE(sim.start());
  sim.timer();
  fs::path history = fs::path(dir.path()) / "EURUSD_M1.csv";
  mt5Header header = readMT5Header(history);
  EXPECT_TRUE(header.ok);
  EXPECT_EQ(header.symbol, "EURUSD");
  EXPECT_EQ(header.timeframe, "M1");
  EXPECT_EQ(header.server, "FOREX.com-Live_7");
  EXPECT_EQ(header.offset, 7200);
  EXPECT_EQ(lastBarUTC(history, header.offset, 0), kNow - kNow % 60);
  auto bars = readLiveBars(fs::path(dir.path()) / "EURUSD_M1.live.csv", "UTC+02:00");
  ASSERT_TRUE(bars) << bars.error().message;
  // The third of the three bars is the one still forming.
  ASSERT_EQ(bars->size(), 3u);
  EXPECT_EQ((*bars)[2][0], static_cast<double>(kNow - kNow % 60));
}

TEST(TerminalSimReaders, JournalFilesReadForBothPlatforms) {
  for (auto platform : {SimPlatform::Mt5, SimPlatform::Mt4}) {
    SCOPED_TRACE(platform == SimPlatform::Mt5 ? "mt5" : "mt4");
    TempDir dir;
    TerminalSim sim(dir.path(), platform);
    sim.utcNow = kNow;
    sim.account.login = 31337;
    // Alone, this byte isn't valid UTF-8, so the journal must stay readable with such a name in
    // it.
    sim.account.company = "Caf\xE9 Markets";  // a Windows code page byte
    sim.symbols.push_back(simSymbol("EURUSD", kNow, 10));
    sim.positions.push_back(
        {9, 9, "EURUSD", "buy", kNow - 60, 0.1, 1.1, 1.1, 0, 0, 0, 0, 0, "Velmora Charts"});
    sim.deals.push_back(
        {10, 9, "EURUSD", "buy", "in", "expert", kNow - 60, 0.1, 1.1, 0, 0, 0, 0, 0, 0, 62062, ""});
    // Both platforms get the same data, and each journal is checked only for its own kind:
    // positions and deals, or orders.
    sim.mt4Orders.push_back({11, "EURUSD", 0, false, kNow - 60, 0, 0.1, 1.1, 1.1, 0, 0, 0, 0, 0, 0, ""});
    ASSERT_TRUE(sim.start());
    auto journal = readJournal(fs::path(dir.path()) / "journal_31337.json");
    ASSERT_TRUE(journal) << journal.error().message;
    EXPECT_EQ(journal->Login, 31337);
    if (platform == SimPlatform::Mt5) {
      EXPECT_EQ(journal->Positions.size(), 1u);
      EXPECT_EQ(journal->Deals.size(), 1u);
    } else {
      EXPECT_EQ(journal->Orders.size(), 1u);
    }
  }
}

TEST(TerminalSimReaders, AccountAndResultFilesReadWithKvParse) {
  TempDir dir;
  TerminalSim sim(dir.path());
  sim.utcNow = kNow;
  sim.account.login = 5;
  sim.symbols.push_back(simSymbol("EURUSD", kNow, 10));
  ASSERT_TRUE(sim.start());
  auto account = kvParse(*readFile(fs::path(dir.path()) / link::accountFileName(5)));
  EXPECT_EQ(account["login"], "5");
  // start alone must have written the file, as no timer tick runs here.
  EXPECT_EQ(account["at"], std::to_string(kNow));
}

}  // namespace
}  // namespace vc::testing
