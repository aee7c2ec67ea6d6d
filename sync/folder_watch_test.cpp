/*
 * Runs FolderWatch against real folders and real system notifications, but with a made-up loop
 * time. Each test hands beginPass times counted from start, so ten minutes pass without waiting,
 * and only the delivery of notifications takes real time. looksAt always answers for the latest
 * pass, so the order of passes and checks matters throughout.
 */
#include "sync/folder_watch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "testing/run_program.h"
#include "time/clock.h"

namespace vc {
namespace {

using namespace std::chrono_literals;

class FolderWatchOfTheLoop : public ::testing::Test {
 protected:
  // Downloads is not created here, so that tests can begin with a missing folder and make it
  // later.
  void SetUp() override {
    fs::create_directories(data());
    fs::create_directories(link());
    start = WallClock::now();
  }

  fs::path data() const { return fs::path(dir.path()) / "data"; }
  fs::path downloads() const { return data() / "Downloads"; }
  fs::path link() const { return fs::path(dir.path()) / "link"; }

  // Passes at one loop time until one looks at `folder`: the system may take a moment to
  // deliver a notification.
  bool passUntilItLooksAt(FolderWatch& watch, const fs::path& folder, WallClock::time_point at) {
    // The deadline runs on the steady clock while the loop time stays at `at`. Waiting therefore
    // can't make a safety look or a requested look fall due, and a look that comes late was caused
    // by a change.
    auto until = SteadyClock::now() + 10s;
    while (SteadyClock::now() < until) {
      watch.beginPass(at);
      if (watch.looksAt(folder)) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // A pass after every notification so far has come in, so that the next one starts quiet.
  void settle(FolderWatch& watch, WallClock::time_point at) {
    // Ten passes spread over at least half a second take in late notifications. Checks made
    // afterwards see only the tenth pass, which should have nothing left to report.
    for (int pass = 0; pass < 10; ++pass) {
      std::this_thread::sleep_for(50ms);
      watch.beginPass(at);
    }
  }

  testing::TempDir dir;
  WallClock::time_point start;
};

TEST_F(FolderWatchOfTheLoop, LooksAtEveryFolderFirstThenOnlyAtOneThatChanged) {
  FolderWatch watch({data(), downloads(), link()}, FolderWatch::Mode::Notified);
  watch.beginPass(start);
  EXPECT_TRUE(watch.looksAt(data()));
  EXPECT_TRUE(watch.looksAt(downloads())) << "a missing folder is looked at on every pass";
  EXPECT_TRUE(watch.looksAt(link()));
  // Without a working watch the folder would be looked at on every pass, and the quiet passes
  // expected below could not occur.
  ASSERT_TRUE(watch.watched(data()));
  EXPECT_FALSE(watch.watched(downloads()));
  settle(watch, start + 1s);
  EXPECT_FALSE(watch.looksAt(data()));
  EXPECT_FALSE(watch.looksAt(link()));

  std::ofstream(link() / "EURUSD_M1.csv") << "x";
  ASSERT_TRUE(passUntilItLooksAt(watch, link(), start + 2s));
  EXPECT_FALSE(watch.looksAt(data()));
  settle(watch, start + 3s);  // a save may come as more than one notification
  EXPECT_FALSE(watch.looksAt(link()));
}

TEST_F(FolderWatchOfTheLoop, AFolderMadeLaterIsWatchedOnceItAppears) {
  FolderWatch watch({data(), downloads()}, FolderWatch::Mode::Notified);
  watch.beginPass(start);
  fs::create_directories(downloads());
  // The first of these passes adds the watch and looks at the folder once, as its earlier content
  // is unknown; the later ones are quiet.
  settle(watch, start + 1s);
  EXPECT_TRUE(watch.watched(downloads()));
  EXPECT_FALSE(watch.looksAt(downloads()));

  if (!folderWatchesReliable()) return;  // a removed folder goes unnoticed (and stays) while watched
  fs::remove_all(downloads());           // removed and made again, as a user may do
  ASSERT_TRUE(passUntilItLooksAt(watch, downloads(), start + 2s));
  fs::create_directories(downloads());
  // The watch ended with the removed folder, so a pass has to add a new one for the folder now at
  // that path.
  settle(watch, start + 3s);
  EXPECT_TRUE(watch.watched(downloads()));
  std::ofstream(downloads() / "BTCUSDT_1h.csv") << "x";
  EXPECT_TRUE(passUntilItLooksAt(watch, downloads(), start + 4s));
}

TEST_F(FolderWatchOfTheLoop, AFileThatAskedIsLookedAtAgainWithoutANotification) {
  FolderWatch watch({data(), link()}, FolderWatch::Mode::Notified);
  watch.beginPass(start);
  settle(watch, start);
  watch.lookAgain(data() / "", start + 3s);  // either spelling of the folder
  // The earlier of two requests is kept: 3 s and then 2 s leaves 2 s, whatever the order of the
  // calls.
  watch.lookAgain(data(), start + 2s);
  watch.beginPass(start + 1s);
  EXPECT_FALSE(watch.looksAt(data()));
  watch.beginPass(start + 2s);
  EXPECT_TRUE(watch.looksAt(data()));
  EXPECT_FALSE(watch.looksAt(link()));
  // This is past the 3 s first asked for, yet nothing is due, since the look at 2 s cleared the
  // request.
  watch.beginPass(start + 4s);
  EXPECT_FALSE(watch.looksAt(data())) << "a look answers every earlier ask";
}

TEST_F(FolderWatchOfTheLoop, LooksAtEverythingEveryTenMinutesAndAfterAPassCutShort) {
  FolderWatch watch({data(), link()}, FolderWatch::Mode::Notified);
  watch.beginPass(start);
  settle(watch, start);
  // The first pass, at start, set the next safety look to start + 10min. At nine minutes it isn't
  // due; at exactly ten it is.
  watch.beginPass(start + 9min);
  EXPECT_FALSE(watch.looksAt(data()));
  watch.beginPass(start + 10min);
  EXPECT_TRUE(watch.looksAt(data()));
  EXPECT_TRUE(watch.looksAt(link()));

  // Marks both folders as changed, since the last pass looked at both. The next safety look is ten
  // minutes away, so the look one second later comes from this call alone.
  watch.passCutShort();
  watch.beginPass(start + 10min + 1s);
  EXPECT_TRUE(watch.looksAt(data()));
  watch.beginPass(start + 10min + 2s);
  EXPECT_FALSE(watch.looksAt(data()));
}

TEST_F(FolderWatchOfTheLoop, PolledLooksAtEveryFolderOnEveryPass) {
  FolderWatch watch({data(), link()}, FolderWatch::Mode::Polled);
  for (int pass = 0; pass < 3; ++pass) {
    // The passes are one second apart, so the safety look explains only the first; the others look
    // because no folder is watched.
    watch.beginPass(start + std::chrono::seconds(pass));
    EXPECT_TRUE(watch.looksAt(data()));
    EXPECT_TRUE(watch.looksAt(link()));
  }
  EXPECT_FALSE(watch.watched(data()));
}

}  // namespace
}  // namespace vc
