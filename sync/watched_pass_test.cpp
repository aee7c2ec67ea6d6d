// Passes of a loop that looks at a folder only when its notifications say it changed.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "sync/syncer.h"
#include "testing/sync_fake_service.h"
#include "testing/sync_test_env.h"
#include "time/clock.h"

namespace vc {
namespace {

constexpr std::string_view kCsv = "time,open,high,low,close\n2024-01-01 00:00,1,2,0.5,1.5\n";

// A watching syncer on a clock the test moves.
struct WatchedLoop : ClockedLoop {
  WatchedLoop() : ClockedLoop(FolderWatch::Mode::Notified) {}
};

class WatchedPass : public ::testing::Test {
 protected:
  void SetUp() override {
    // Wine's notifications arrive late, and the loop polls there anyway.
    if (!folderWatchesReliable()) GTEST_SKIP() << "the loop polls here";
  }
};

TEST_F(WatchedPass, AFileTooYoungIsSentOnceQuietWithoutAnotherNotification) {
  WatchedLoop t;
  t.loop.once();
  writeAt(t.env.dataDir / "EURUSD_H1.csv", kCsv, t.clock);
  t.clock += 1;
  t.loop.once();  // the notification is taken, the file is too young
  t.clock += 1;
  t.loop.once();
  EXPECT_EQ(t.service.uploads().size(), 1u);
}

TEST_F(WatchedPass, AQuietFolderIsLookedAtOnlyByTheSafetyLook) {
  WatchedLoop t;
  writeAt(t.env.dataDir / "EURUSD_H1.csv", kCsv, t.clock - 10);
  t.loop.once();
  t.clock += 1;
  t.loop.once();  // takes the notification of settings.txt, which the first pass wrote
  ASSERT_EQ(t.service.uploads().size(), 1u);
  // Forgotten in memory only: a look at the folder would send the file again.
  t.loop.sent.clear();
  for (int pass = 0; pass < 5; ++pass, t.clock += 1) t.loop.once();
  EXPECT_EQ(t.service.uploads().size(), 1u);
  t.clock += 10 * 60;
  t.loop.once();
  EXPECT_EQ(t.service.uploads().size(), 2u);
}

TEST_F(WatchedPass, ARefusedFileIsTriedAgainAfterItsWaitWithoutANotification) {
  WatchedLoop t;
  t.loop.once();
  t.loop.once();  // takes the notification of settings.txt, which the first pass wrote
  t.service.refuseUploads(500, "try later");
  writeAt(t.env.dataDir / "EURUSD_H1.csv", kCsv, t.clock - 10);
  t.loop.once();
  ASSERT_EQ(t.service.uploads().size(), 1u);
  t.service.refuseUploads(0);
  t.clock += 1;
  t.loop.once();
  EXPECT_EQ(t.service.uploads().size(), 1u) << "a busy service is asked again after 5 seconds";
  t.clock += 4;
  t.loop.once();
  EXPECT_EQ(t.service.uploads().size(), 2u);
}

TEST_F(WatchedPass, APassEndedByARefusedSignInLooksAgainAtWhatItDidNotReach) {
  WatchedLoop t;
  writeAt(t.env.dataDir / "A.csv", kCsv, t.clock - 10);
  writeAt(t.env.downloadsDir() / "B.csv", kCsv, t.clock - 10);
  t.service.refuseUploads(401);
  t.loop.once();
  ASSERT_EQ(t.service.uploads().size(), 1u);
  t.service.refuseUploads(0);
  t.clock += 1;
  t.loop.once();
  ASSERT_EQ(t.service.uploads().size(), 3u);
  EXPECT_EQ(t.service.uploads()[2].name, "B");
}

// The journal and relay steps keep what they found in the link folder until the loop looks
// at it anew: after a change in it, and at the safety look.
TEST_F(WatchedPass, AStepLooksAtTheLinkFolderAgainOnlyWhenTheLoopDoes) {
  WatchedLoop t;
  std::uint64_t seen = 0;
  t.loop.once();
  EXPECT_TRUE(t.loop.looksAnew(t.env.mt5Dir, seen));
  EXPECT_FALSE(t.loop.looksAnew(t.env.mt5Dir, seen)) << "once a look";
  for (int pass = 0; pass < 3; ++pass, t.clock += 1) t.loop.once();
  EXPECT_FALSE(t.loop.looksAnew(t.env.mt5Dir, seen));

  std::ofstream(t.env.mt5Dir / "journal_5.json") << "{}";
  bool looked = false;
  for (auto until = SteadyClock::now() + std::chrono::seconds(10); !looked && SteadyClock::now() < until;
       t.clock += 1) {
    t.loop.once();
    looked = t.loop.looksAnew(t.env.mt5Dir, seen);
  }
  EXPECT_TRUE(looked);
  t.loop.once();
  EXPECT_FALSE(t.loop.looksAnew(t.env.mt5Dir, seen));
  t.clock += 10 * 60;
  t.loop.once();
  EXPECT_TRUE(t.loop.looksAnew(t.env.mt5Dir, seen));

  PassContext alone(t.env);
  std::uint64_t outside = 0;
  EXPECT_TRUE(alone.looksAnew(t.env.mt5Dir, outside));
  EXPECT_TRUE(alone.looksAnew(t.env.mt5Dir, outside)) << "outside a loop, every time";
}

}  // namespace
}  // namespace vc
