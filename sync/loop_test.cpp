#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <utility>

#include "core/program_name.h"
#include "sync/syncer.h"
#include "testing/sync_fake_service.h"
#include "testing/sync_test_env.h"

namespace vc {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

constexpr std::string_view kCsv = "time,open,high,low,close\n2024-01-01 00:00,1,2,0.5,1.5\n";
constexpr std::string_view kHeader =
    "# VelmoraChartsLink 1 symbol=XAUUSD timeframe=M1 server=Demo offset=10800\r\n"
    "time,open,high,low,close,tickvol,vol,spread\r\n";

using Loop = ClockedLoop;

TEST(SyncPass, SendsANewFileOnceItIsQuiet) {
  Loop t;
  fs::path file = t.env.dataDir / "EURUSD_H1.csv";
  writeAt(file, kCsv, t.clock - 1);
  t.loop.once();
  EXPECT_TRUE(t.service.uploads().empty()) << "sent while it may still be written";

  t.clock += 1;  // two seconds after the last write
  t.loop.once();
  ASSERT_EQ(t.service.uploads().size(), 1u);
  EXPECT_EQ(t.service.uploads()[0].query, "name=EURUSD_H1&session=ny&shift=0&zone=UTC");
  EXPECT_EQ(t.service.uploads()[0].body, kCsv);
  EXPECT_THAT(t.take(), MatchesRegex("[0-9][0-9]:[0-9][0-9]  ✓ EURUSD_H1.csv → CSV:EURUSD_H1: 2 1h bars, "
                                     "2024-01-01 → 2024-01-02\n"));
  EXPECT_EQ(loadState(t.env).at(file.string()).modTime, (t.clock - 2) * 1'000'000'000);

  t.loop.once();
  EXPECT_EQ(t.service.uploads().size(), 1u);

  // The same bytes saved again: a new modification time sends it again.
  writeAt(file, kCsv, t.clock - 5);
  t.loop.once();
  EXPECT_EQ(t.service.uploads().size(), 2u);
}

// The list of imports comes with the plan's limit and grows with the account: it is asked once a
// pass that sends something, whatever the number of files sent, and not at all otherwise.
TEST(SyncPass, AsksThePlansLimitOnceAPass) {
  Loop t;
  t.service.listImports(40000, 1);
  for (int i = 0; i < 5; ++i) writeAt(t.env.dataDir / ("F" + std::to_string(i) + ".csv"), kCsv, t.clock - 10);
  writeAt(t.env.dataDir / "BIG.csv", std::string(1'000'001, 'x'), t.clock - 10);
  t.loop.once();
  EXPECT_EQ(t.service.uploads().size(), 5u);
  EXPECT_EQ(t.service.infoCalls(), 1);
  EXPECT_THAT(t.take(), HasSubstr("✗ BIG.csv: BIG.csv is 1.0 MB; your plan takes files up to 1 MB."));

  t.clock += 30;  // BIG.csv waits a minute before it is tried again
  t.loop.once();
  EXPECT_EQ(t.service.infoCalls(), 1) << "asked in a pass that sent nothing";

  writeAt(t.env.dataDir / "F0.csv", "time,open", t.clock - 10);
  writeAt(t.env.dataDir / "F1.csv", "time,open", t.clock - 10);
  t.loop.once();
  EXPECT_EQ(t.service.uploads().size(), 7u);
  EXPECT_EQ(t.service.infoCalls(), 2);
}

// A polling pass trusts what the last one found unchanged only while sent.json's records stay:
// a record that another window wrote over sends the file again, as a look at it would.
TEST(SyncPass, ARecordAnotherWindowChangedIsLookedAtAgain) {
  Loop t;
  fs::path file = t.env.dataDir / "A.csv";
  writeAt(file, kCsv, t.clock - 10);
  writeAt(t.env.dataDir / "B.csv", kCsv, t.clock - 10);
  for (int pass = 0; pass < 3; ++pass) t.loop.once();
  ASSERT_EQ(t.service.uploads().size(), 2u);

  sentState other = loadState(t.env);
  other[file.string()].opts.zone = "UTC+02:00";  // that window's settings.txt said so
  ASSERT_TRUE(saveState(t.env, other));
  t.loop.once();
  ASSERT_EQ(t.service.uploads().size(), 3u);
  EXPECT_EQ(t.service.uploads()[2].name, "A");
  t.loop.once();
  EXPECT_EQ(t.service.uploads().size(), 3u);

  // A renamed file keeps its size and time: under its new name it is another file.
  fs::rename(t.env.dataDir / "B.csv", t.env.dataDir / "C.csv");
  t.loop.once();
  ASSERT_EQ(t.service.uploads().size(), 4u);
  EXPECT_EQ(t.service.uploads()[3].name, "C");
}

TEST(SyncPass, LooksAgainBeforeSendingAFileListedEarlier) {
  Loop t;
  fs::path first = t.env.dataDir / "A.csv", second = t.env.dataDir / "B.csv";
  writeAt(first, kCsv, t.clock - 10);
  writeAt(second, kCsv, t.clock - 10);
  // While A goes out, the user starts saving B again.
  t.service.whileUploading([&](const testing::SyncFakeService::Call& call) {
    if (call.name == "A") writeAt(second, "time,open", t.clock);
  });
  t.loop.once();
  ASSERT_EQ(t.service.uploads().size(), 1u);
  t.service.whileUploading(nullptr);
  t.clock += 2;
  t.loop.once();
  ASSERT_EQ(t.service.uploads().size(), 2u);
  EXPECT_EQ(t.service.uploads()[1].body, "time,open");
}

TEST(SyncPass, SaysARefusalOncePerVersion) {
  Loop t;
  t.service.refuseUploads(422, "this file has no candles we can read");
  fs::path file = t.env.dataDir / "notes.txt";
  writeAt(file, "hello", t.clock - 10);
  for (int pass = 0; pass < 3; ++pass) t.loop.once();
  EXPECT_THAT(t.take(), MatchesRegex("[0-9:]{5}  ✗ notes.txt: this file has no candles we can read\n"));

  writeAt(file, "hello again", t.clock - 10);
  t.loop.once();
  t.loop.once();
  EXPECT_THAT(t.take(), MatchesRegex("[0-9:]{5}  ✗ notes.txt: this file has no candles we can read\n"));
  EXPECT_FALSE(fileExists(t.env.stateFile()));
}

TEST(SyncPass, ARefusedFileWaitsUnlessItChanges) {
  Loop t;
  t.service.refuseUploads(422, "this file has no candles we can read");
  fs::path file = t.env.dataDir / "notes.txt";
  writeAt(file, "hello", t.clock - 10);
  auto passAt = [&](std::int64_t seconds) {
    t.clock += seconds;
    t.loop.once();
    return t.service.uploads().size();
  };
  EXPECT_EQ(passAt(0), 1u);
  EXPECT_EQ(passAt(1), 1u) << "not sent every second";
  EXPECT_EQ(passAt(58), 1u);
  EXPECT_EQ(passAt(1), 2u) << "a minute after the refusal";
  EXPECT_EQ(passAt(60), 2u) << "then two minutes";
  EXPECT_EQ(passAt(60), 3u);

  // A change of settings.txt is a new version: tried at once.
  ASSERT_TRUE(writeFileAtomic(t.env.dataDir / "settings.txt", "zone=NY+7\r\n"));
  EXPECT_EQ(passAt(1), 4u);
  // So is a saved file; the service takes it now, and it stays sent.
  t.service.refuseUploads(0);
  writeAt(file, "hello", t.clock - 5);
  EXPECT_EQ(passAt(1), 5u);
  EXPECT_EQ(passAt(1), 5u);

  // A busy service: five seconds, then ten. Its message can't climb over the line before.
  t.service.refuseUploads(503, "busy\x1b[1A\x1b[2K\r12:21  ✓ fine");
  writeAt(file, "hello again", t.clock - 5);
  EXPECT_EQ(passAt(1), 6u);
  EXPECT_EQ(passAt(4), 6u);
  EXPECT_EQ(passAt(1), 7u);
  EXPECT_EQ(passAt(9), 7u);
  EXPECT_EQ(passAt(1), 8u);
  // One line per version of the file (its size and time): new options alone print none.
  EXPECT_THAT(t.take(),
              MatchesRegex("[0-9:]{5}  ✗ notes.txt: this file has no candles we can read\n"
                           "[0-9:]{5}  ✓ notes.txt → CSV:notes: 2 1h bars, 2024-01-01 → 2024-01-02\n"
                           "[0-9:]{5}  ✗ notes.txt: busy\uFFFD\\[1A\uFFFD\\[2K\uFFFD12:21  ✓ fine\n"));
}

TEST(SyncPass, ASignInRefusedEndsThePass) {
  // The refusal's body, however large, doesn't change what the 401 means.
  for (const std::string& body : {std::string(), std::string(9'000'000, 'x')}) {
    SCOPED_TRACE(body.size());
    Loop t;
    int laterSteps = 0;
    t.loop.steps.journal = [&](PassContext&) { ++laterSteps; };
    t.loop.steps.mt5Relay = [&](PassContext&) { ++laterSteps; };
    t.service.refuseUploads(401, body);
    writeAt(t.env.dataDir / "A.csv", kCsv, t.clock - 10);
    writeAt(t.env.dataDir / "B.csv", kCsv, t.clock - 10);
    t.loop.once();
    t.loop.once();
    ASSERT_EQ(t.service.uploads().size(), 2u);
    EXPECT_EQ(t.service.uploads()[1].name, "A");
    EXPECT_EQ(laterSteps, 0);
    EXPECT_THAT(t.take(), MatchesRegex("[0-9:]{5}  ✗ A.csv: this PC's sign-in isn't valid any more. "
                                       "Run " VC_PROGRAM " login\n"));

    t.service.refuseUploads(0);
    t.loop.once();
    EXPECT_EQ(t.service.uploads().size(), 4u);
    EXPECT_EQ(laterSteps, 2);
  }
}

TEST(SyncPass, ANewZoneSendsTheDataFolderAgainButNotDownloads) {
  Loop t;
  fs::path mine = t.env.dataDir / "EURUSD_H1.csv";
  fs::path downloaded = t.env.downloadsDir() / "BTCUSDT_1h.csv";
  writeAt(mine, kCsv, t.clock - 10);
  writeAt(downloaded, kCsv, t.clock - 10);
  ASSERT_TRUE(remember(t.env, downloaded, {"BTCUSDT_1h", "", "utc", ""}));
  t.loop.sent = loadState(t.env);
  t.loop.once();
  ASSERT_EQ(t.service.uploads().size(), 1u);

  ASSERT_TRUE(writeFileAtomic(t.env.dataDir / "settings.txt", "zone=NY+7\r\nsession=ny\r\nshift=0\r\n"));
  t.loop.once();
  t.loop.once();
  ASSERT_EQ(t.service.uploads().size(), 2u);
  EXPECT_EQ(t.service.uploads()[1].query, "name=EURUSD_H1&session=ny&shift=0&zone=NY+7");
  EXPECT_EQ(loadState(t.env).at(downloaded.string()).opts.session, "utc");
}

TEST(SyncPass, StreamsALiveFileOnEveryChange) {
  Loop t;
  fs::path live = t.env.mt5Dir / "XAUUSD_M1.live.csv";
  writeAt(live, std::string(kHeader) + "2024.07.15 10:00,2400.5,2401,2399.25,2400.75,12,0,3\r\n", t.clock);
  t.loop.once();
  t.loop.once();
  ASSERT_EQ(t.service.livePosts().size(), 1u);
  EXPECT_EQ(t.service.livePosts()[0].name, "MT5_XAUUSD_M1");
  EXPECT_EQ(t.service.livePosts()[0].body, "{\"bars\":[[1721026800,2400.5,2401,2399.25,2400.75,12]]}");
  EXPECT_THAT(t.take(), MatchesRegex("[0-9:]{5}  ● MT5_XAUUSD_M1 is live on your charts as MT5:XAUUSD\n"));

  writeAt(live, std::string(kHeader) + "2024.07.15 10:01,1,1,1,1\r\n", t.clock + 1);
  t.loop.once();
  ASSERT_EQ(t.service.livePosts().size(), 2u);
  EXPECT_EQ(t.take(), "");

  // A service without live candles: silent, and tried again on the next pass.
  t.service.refuseLive(404);
  writeAt(live, std::string(kHeader) + "2024.07.15 10:02,1,1,1,1\r\n", t.clock + 2);
  t.loop.once();
  t.loop.once();
  EXPECT_EQ(t.service.livePosts().size(), 4u);
  EXPECT_EQ(t.take(), "");

  // Other failures: one line until a success, then a line again.
  t.service.refuseLive(500, "try later");
  t.loop.once();
  t.loop.once();
  t.service.refuseLive(0);
  t.loop.once();
  t.service.refuseLive(500, "try later");
  writeAt(live, std::string(kHeader) + "2024.07.15 10:03,1,1,1,1\r\n", t.clock + 3);
  t.loop.once();
  EXPECT_THAT(t.take(), MatchesRegex("[0-9:]{5}  ✗ live MT5_XAUUSD_M1: try later\n"
                                     "[0-9:]{5}  ✗ live MT5_XAUUSD_M1: try later\n"));
}

TEST(SyncPass, ALiveFileWithoutBarsSendsNothing) {
  Loop t;
  writeAt(t.env.mt5Dir / "EURUSD_M1.live.csv", kHeader, t.clock);
  t.loop.once();
  t.loop.once();
  EXPECT_TRUE(t.service.livePosts().empty());
  EXPECT_EQ(t.take(), "");
}

// Any program may write in MetaTrader's folder: a history file swapped for a link after the
// listing is not sent (B, swapped while A goes out), and one swapped while the program waits
// on the service goes out as it was when opened (A), never what the link names.
TEST(SyncPass, ALinkFolderFileSwappedForALinkIsNeverSentThroughIt) {
  Loop t;
  std::string bars = std::string(kHeader) + "2024.07.15 10:00,2400.5,2401,2399.25,2400.75,12,0,3\r\n";
  fs::path first = t.env.mt5Dir / "AUDUSD_M1.csv", second = t.env.mt5Dir / "XAUUSD_M1.csv";
  writeAt(first, bars, t.clock - 10);
  writeAt(second, bars, t.clock - 10);
  fs::path secret = t.dir / "secret.txt";
  writeAt(secret, "the user's secret\n", t.clock - 10);
  auto swap = [&](const fs::path& file) {
    fs::remove(file);
    fs::create_symlink(secret, file);
  };
  bool firstAsked = false;
  t.service.whileAskedForLimits([&] {
    if (!std::exchange(firstAsked, true)) swap(first);
  });
  t.service.whileUploading([&](const testing::SyncFakeService::Call&) {
    if (!fs::is_symlink(second)) swap(second);
  });
  t.loop.once();
  ASSERT_EQ(t.service.uploads().size(), 1u);
  EXPECT_EQ(t.service.uploads()[0].body, bars);
  EXPECT_TRUE(fs::is_symlink(first) && fs::is_symlink(second));
}

TEST(SyncReport, NamesTheLiveFilesOfTheLastTwoMinutes) {
  Loop t;
  t.loop.report();
  EXPECT_EQ(t.take(), "");
  auto now = t.loop.now();
  t.loop.liveAt = {{"MT5_XAUUSD_M1", now - std::chrono::seconds(10)},
                   {"MT5_EURUSD_M1", now - std::chrono::seconds(119)},
                   {"MT5_OLD_M1", now - std::chrono::seconds(120)}};
  t.loop.report();
  EXPECT_THAT(t.take(), MatchesRegex("[0-9:]{5}  live: MT5_EURUSD_M1, MT5_XAUUSD_M1\n"));
}

}  // namespace
}  // namespace vc
