/*
 * Runs the journal step and JournalKeeper against a test service and an isolated user's folders.
 * The fixture writes journal files into the link folder, and step() runs one pass at a chosen time
 * and gives back what it printed. Files carry real modification times while the passes run at
 * times the test picks, so settling and pauses are checked without waiting. The step's memory and
 * keeper last for one test, so later passes in it build on earlier ones.
 */
#include "journal/journal_step.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/program_name.h"
#include "journal/journal_command.h"
#include "store/signin.h"
#include "testing/journal_test_service.h"
#include "testing/service_env.h"

namespace vc {
namespace {

using namespace std::chrono_literals;

std::string fixtureText(const std::string& name) {
  return readFile(testing::sourceDir() + "/journal/testdata/" + name).value_or("");
}

// Hedged positions 401 (open) and 402 (closed) of account 5001; `exit` changes 402's exit.
std::string hedged(const std::string& exit = "1.09850000") {
  std::string text = fixtureText("hedged.json");
  auto at = text.find("1.09850000");
  // 10 is the length of the searched price, and only its first occurrence is replaced. A fixture
  // that couldn't be read gives an empty text, where replace throws std::out_of_range instead of
  // letting a test run on nothing.
  return text.replace(at, 10, exit);
}

class JournalStep : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(makeDirs(env.mt5Dir));
    ASSERT_TRUE(store(env, Saved{service.token(), env.server, "Dev Trader", 0, {}}));
  }

  void writeJournal(const std::string& text) {
    ASSERT_TRUE(writeFileAtomic(env.mt5Dir / "journal_5001.json", text));
  }

  // One pass at `now`; what it printed.
  std::string step(WallClock::time_point now) {
    std::ostringstream out;
    // A new console for each pass: the returned text holds that pass's output alone, and the
    // console's clock stands still at `now`.
    env.console = std::make_shared<Console>(out, out, [now] { return now; });
    journalStep(pass, memory, sent);
    return out.str();
  }

  int uploads() const { return service.uploads("mt5:5001@Velmora-Demo"); }

  // The order of these members matters: `env` is built from `user` and `service`, and `pass` from
  // `env`, so each must be declared before what uses it.
  testing::JournalService service;
  testing::IsolatedUser user;  // the sign-in's protection key lives there too
  Env env = user.env(service.address());
  PassContext pass{env};
  JournalStepMemory memory;
  JournalKeeper sent;
};

TEST_F(JournalStep, SendsChangedFilesOnceTheyHaveSettled) {
  writeJournal(hedged());
  // Taken right after the write, so the file is younger than kJournalSettle at `now` and older
  // than it at `now + 3s`.
  auto now = WallClock::now();
  EXPECT_EQ(step(now), "") << "written less than 2 seconds ago";
  EXPECT_EQ(uploads(), 0);

  EXPECT_NE(step(now + 3s).find("  ✓ journal: 2 trades from journal_5001\n"), std::string::npos);
  EXPECT_EQ(step(now + 4s), "");
  EXPECT_EQ(uploads(), 1) << "an unchanged modification time is never sent twice";

  // Only 402's exit differs, so 401's fingerprint still matches and a single trade goes out.
  writeJournal(hedged("1.09750000"));
  EXPECT_NE(step(now + 5s).find("  ✓ journal: 1 trade from journal_5001\n"), std::string::npos);
  EXPECT_EQ(service.journal()["mt5:5001@Velmora-Demo"]["trades"]["402"]["exit_price"], 1.0975);
}

// The loop keeps journal-sent.json in memory; a `journal` run in another window meanwhile
// writes its own sends, and the loop's next save must keep them.
TEST_F(JournalStep, AJournalRunInAnotherWindowIsKept) {
  writeJournal(hedged());
  auto now = WallClock::now() + 3s;
  EXPECT_NE(step(now).find("✓ journal: 2 trades"), std::string::npos);

  ASSERT_TRUE(writeFileAtomic(env.mt5Dir / "journal_7001.json", fixtureText("mt4_history.json")));
  std::ostringstream window;
  ASSERT_TRUE(journalNow(env, window)) << window.str();
  EXPECT_NE(window.str().find("✓ MT4 7001 (Velmora-Demo): 2 new or changed trades sent"), std::string::npos);

  // The account's file is gone from the link folder: only the other window ever sent it.
  fs::path moved = user.dir() / "journal_7001.json";
  fs::rename(env.mt5Dir / "journal_7001.json", moved);
  writeJournal(hedged("1.09750000"));
  EXPECT_NE(step(now + 10s).find("  ✓ journal: 1 trade from journal_5001\n"), std::string::npos);
  journalState onDisk = loadJournalState(env);
  EXPECT_EQ(onDisk["mt4:7001@Velmora-Demo"].size(), 2u);
  EXPECT_EQ(onDisk["mt5:5001@Velmora-Demo"].size(), 2u);

  // Renaming keeps the modification time, but the step has no send on record for this path, so it
  // does read the file. It first takes in the other window's entries, finds both trades there and
  // has nothing to say.
  fs::rename(moved, env.mt5Dir / "journal_7001.json");
  EXPECT_EQ(step(now + 20s), "") << "the loop sent the other window's trades again";
  std::ostringstream again;
  ASSERT_TRUE(journalNow(env, again));
  EXPECT_EQ(again.str(),
            "✓ MT5 5001 (Velmora-Demo): 0 new or changed trades sent, 2 in the file\n"
            "✓ MT4 7001 (Velmora-Demo): 0 new or changed trades sent, 2 in the file\n");
}

// Two writers of journal-sent.json: each save keeps the other's entries, and a trade that
// one of them sent again isn't set back by the other's older copy.
TEST(JournalKeeper, TwoWritersKeepEachOthersEntries) {
  testing::IsolatedUser user;
  Env env = user.env("http://127.0.0.1:1");
  saveJournalState(env, {{"mt5:1@S", {{"10", "old"}}}});
  JournalKeeper loop, window;
  loop.load(env);
  window.load(env);
  window.sent["mt5:1@S"]["10"] = "new";
  window.sent["mt4:2@S"]["20"] = "b";
  window.save(env);
  // The loop's copy of trade 10 is still "old", the same as its base, so its save leaves the
  // window's "new" alone and adds only trade 11.
  loop.sent["mt5:1@S"]["11"] = "c";
  loop.save(env);
  journalState want = {{"mt5:1@S", {{"10", "new"}, {"11", "c"}}}, {"mt4:2@S", {{"20", "b"}}}};
  EXPECT_EQ(loadJournalState(env), want);
  EXPECT_EQ(loop.sent, want) << "the loop sends from what the other window sent too";

  window.takeInOthers(env);
  EXPECT_EQ(window.sent, want);
  // Trade 1 is "y" in both `mine` and `base`, so the disk's "x" stays; trade 2 isn't in the base,
  // so it is written.
  EXPECT_EQ(
      mergeJournalState({{"a", {{"1", "x"}}}}, {{"a", {{"1", "y"}, {"2", "z"}}}}, {{"a", {{"1", "y"}}}}),
      (journalState{{"a", {{"1", "x"}, {"2", "z"}}}}));
}

TEST_F(JournalStep, RefusalPausesTheStepForTenMinutes) {
  service.allowJournal(false);
  writeJournal(hedged());
  auto now = WallClock::now() + 3s;
  std::string out = step(now);
  EXPECT_NE(out.find("  ✗ journal journal_5001.json: the trade journal isn't part of your plan\n"),
            std::string::npos)
      << out;

  // The service would accept the journal from here on, but the pause set by the refusal still
  // holds.
  service.allowJournal(true);
  EXPECT_EQ(step(now + 1s), "");
  EXPECT_EQ(step(now + 9min + 59s), "");
  EXPECT_EQ(uploads(), 0);
  // The step is skipped only while the time is before journalPause, so the pass at exactly ten
  // minutes sends again.
  EXPECT_NE(step(now + 10min).find("✓ journal: 2 trades"), std::string::npos);
  EXPECT_EQ(uploads(), 1);
  EXPECT_FALSE(pass.hasSaid("journal|" + (env.mt5Dir / "journal_5001.json").string()));
}

TEST_F(JournalStep, BadFileIsReportedOnceAndLosesNothing) {
  writeJournal(hedged());
  auto now = WallClock::now() + 3s;
  step(now);
  // Another process (the journal command) has saved meanwhile: a refused file must not undo it.
  journalState other = sent.sent;
  other["mt4:1@Elsewhere"]["9"] = "0011223344556677";
  saveJournalState(env, other);
  std::string saved = readFile(env.journalStateFile()).value_or("");

  struct Case {
    std::string text, error;
  } cases[] = {
      {hedged().substr(0, 700), "half-written or damaged: "},
      {"{\"velmoraJournal\":1,\"platform\":\"MT5\",\"login\":5001}", "not a VelmoraChartsLink journal file"},
      {"{\"velmoraJournal\":1,\"platform\":\"mt5\",\"login\":6001}",
       "written for account 6001, not for account 5001"},
  };
  int seconds = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    pass.forget("journal|" + (env.mt5Dir / "journal_5001.json").string());
    writeJournal(c.text);
    std::string first = step(now + std::chrono::seconds(seconds += 10));
    EXPECT_NE(first.find("  ✗ journal journal_5001.json: " + c.error), std::string::npos) << first;
    // A file that failed gets no entry in journalMod, so it is read again on the next pass; the
    // silence comes from sayOnce alone.
    EXPECT_EQ(step(now + std::chrono::seconds(seconds += 10)), "") << "said once";
    EXPECT_EQ(readFile(env.journalStateFile()).value_or(""), saved);
  }
  EXPECT_EQ(uploads(), 1);
}

TEST_F(JournalStep, LostSignInEndsTheStepForThisPass) {
  ASSERT_TRUE(store(env, Saved{"not-a-token", env.server, "Dev Trader", 0, {}}));
  writeJournal(hedged());
  ASSERT_TRUE(writeFileAtomic(env.mt5Dir / "journal_7001.json", fixtureText("mt4_history.json")));
  std::string out = step(WallClock::now() + 3s);
  EXPECT_NE(out.find("  ✗ journal journal_5001.json: this PC's sign-in isn't valid any more. Run " VC_PROGRAM
                     " login\n"),
            std::string::npos)
      << out;
  // The files come by name, so 5001 is tried first, and its 401 returns before 7001 is looked at.
  EXPECT_EQ(out.find("journal_7001"), std::string::npos) << "the second file waits for the next pass";
  EXPECT_EQ(memory.journalPause, WallClock::time_point{}) << "401 doesn't pause";
}

}  // namespace
}  // namespace vc
