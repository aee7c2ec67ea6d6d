// The `journal` command, run as the real executable against the development service.
#include <gtest/gtest.h>

#include "platform/fs.h"
#include "testing/journal_test_service.h"
#include "testing/run_program.h"

namespace vc {
namespace {

using testing::runProgram;

// A fixture that can't be read comes back as an empty text, so it shows up as a failed expectation
// later in the test, not here.
std::string fixtureText(const std::string& name) {
  return readFile(testing::sourceDir() + "/journal/testdata/" + name).value_or("");
}

// GoogleTest builds a new fixture object for each test, so service, home folder and environment
// start afresh. Within one test they stay the same between runs of journal(), which the tests with
// repeated runs depend on.
class JournalCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    vars = testing::isolatedEnv(home.path());
    vars["VELMORA_CHARTS_URL"] = service.address();
    vars["VELMORA_CHARTS_TOKEN"] = service.token();
    link = home / "link";
    ASSERT_TRUE(makeDirs(link));
  }

  testing::ProgramRun journal() { return runProgram(testing::executable(), {"journal"}, {.env = vars}); }

  // ASSERT_TRUE returns from this helper only: a failed write is reported, and the calling test
  // goes on.
  void put(const std::string& name, const std::string& text) {
    ASSERT_TRUE(writeFileAtomic(link / name, text));
  }

  testing::JournalService service;
  testing::TempDir home;
  std::map<std::string, std::string> vars;
  fs::path link;
};

// The link folder exists but stays empty, as nothing calls put() here.
TEST_F(JournalCommand, WithoutJournalsSaysHowToGetOne) {
  auto run = journal();
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Problem: no MetaTrader journal yet. Run velmora-charts mt5 setup, add "
                         "VelmoraChartsLink to a chart with SendJournal on, and keep MetaTrader open"),
            std::string::npos)
      << run.err;
}

// Three runs share one home and one service: the first sends both trades of each file, the second
// none, the third only the trade whose price was changed in between.
TEST_F(JournalCommand, SendsNewAndChangedTradesOnly) {
  std::string mt5 = fixtureText("hedged.json");
  put("journal_5001.json", mt5);
  put("journal_7001.json", fixtureText("mt4_history.json"));

  auto first = journal();
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out,
            "✓ MT5 5001 (Velmora-Demo): 2 new or changed trades sent, 2 in the file\n"
            "✓ MT4 7001 (Velmora-Demo): 2 new or changed trades sent, 2 in the file\n");
  auto kept = service.journal();
  EXPECT_EQ(kept["mt5:5001@Velmora-Demo"]["trades"].size(), 2u);
  EXPECT_EQ(kept["mt5:5001@Velmora-Demo"]["account"]["currency"], "USD");
  EXPECT_EQ(kept["mt4:7001@Velmora-Demo"]["account"]["deposits"], 1000);
  fs::path sent = home / "velmora/settings/journal-sent.json";
  // The mask drops bits such as set-user-ID, so the comparison is about read, write and execute
  // alone: the owner may read and write, nobody else has access.
  EXPECT_EQ(fs::status(sent).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  auto again = journal();
  EXPECT_EQ(again.out,
            "✓ MT5 5001 (Velmora-Demo): 0 new or changed trades sent, 2 in the file\n"
            "✓ MT4 7001 (Velmora-Demo): 0 new or changed trades sent, 2 in the file\n");
  // The second run still uploads to the service, with no trades to save, which is why the upload
  // count below is 3 after three runs and not 2.
  EXPECT_EQ(service.journal()["mt5:5001@Velmora-Demo"]["last_saved"], 0);

  // replace() changes the first match only, and mt5 itself with it. The new price has the same ten
  // characters' length. A fixture without the old price would make find() return npos and
  // replace() throw.
  put("journal_5001.json", mt5.replace(mt5.find("1.09850000"), 10, "1.09750000"));
  auto changed = journal();
  EXPECT_NE(changed.out.find("✓ MT5 5001 (Velmora-Demo): 1 new or changed trade sent, 2 in the file\n"),
            std::string::npos)
      << changed.out;
  EXPECT_EQ(service.journal()["mt5:5001@Velmora-Demo"]["trades"]["402"]["exit_price"], 1.0975);
  EXPECT_EQ(service.uploads("mt5:5001@Velmora-Demo"), 3);

  std::string page = service.page();
  EXPECT_NE(page.find("<td>402</td>"), std::string::npos);
  EXPECT_NE(page.find("<td>short</td>"), std::string::npos);
}

// The good file is sent first so that a record of sent trades exists. The final comparison then
// shows that a run with two refused files leaves that record as it was, byte for byte.
TEST_F(JournalCommand, BadFilesAreRefusedAndTheOthersSent) {
  put("journal_5001.json", fixtureText("hedged.json"));
  ASSERT_EQ(journal().status, 0);
  fs::path sent = home / "velmora/settings/journal-sent.json";
  std::string before = readFile(sent).value_or("");

  // Half of the text has lost the closing brace of the outer object, so it can't parse as JSON.
  std::string cut = fixtureText("mt4_history.json");
  put("journal_7001.json", cut.substr(0, cut.size() / 2));
  put("journal_8001.json", fixtureText("mt4_history.json"));  // account 7001's file under 8001's name
  auto run = journal();
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("Problem: 2 of 3 files were not sent: journal_7001.json, journal_8001.json\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("✓ MT5 5001 (Velmora-Demo): 0 new or changed trades sent, 2 in the file\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("✗ journal_7001.json: half-written or damaged: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("✗ journal_8001.json: written for account 7001, not for account 8001\n"),
            std::string::npos)
      << run.out;
  // Both refused files carry login 7001 inside, so this one key would reveal an upload of either.
  EXPECT_FALSE(service.journal().contains("mt4:7001@Velmora-Demo"));
  EXPECT_EQ(readFile(sent).value_or(""), before);
}

// The file itself is good and the refusal comes from the service, so the line on standard output
// names the account, while the closing problem names the file.
TEST_F(JournalCommand, ServiceRefusalIsPrintedPerAccount) {
  service.allowJournal(false);
  put("journal_5001.json", fixtureText("hedged.json"));
  auto run = journal();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "✗ MT5 5001 (Velmora-Demo): the trade journal isn't part of your plan\n");
  EXPECT_NE(run.err.find("Problem: 1 file was not sent: journal_5001.json\n"), std::string::npos) << run.err;
}

TEST_F(JournalCommand, SyncLoopSendsSettledJournals) {
  put("journal_5001.json", fixtureText("hedged.json"));
  // The time is set ten seconds back so that the loop takes the file as settled and not as one
  // still being written.
  fs::last_write_time(link / "journal_5001.json",
                      fs::file_time_type::clock::now() - std::chrono::seconds(10));
  // The test waits for the program's exit status, so the loop has to end by itself.
  vars["VELMORA_CHARTS_SYNC_ONCE"] = "1";
  auto run = runProgram(testing::executable(), {"sync"}, {.env = vars});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("  ✓ journal: 2 trades from journal_5001\n"), std::string::npos) << run.out;
  EXPECT_EQ(service.uploads("mt5:5001@Velmora-Demo"), 1);
}

}  // namespace
}  // namespace vc
