/*
 * Runs syncForever against the real clock, in a temporary folder, and checks what it prints and
 * leaves behind. Two tests end the loop from a second thread that asks for a stop after a short
 * sleep, one from inside an upload, and one relies on env.syncOnce. The stop request outlives a
 * single call, so the tests that raise it clear it before and after the loop.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>

#include "platform/signals.h"
#include "sync/syncer.h"
#include "testing/sync_fake_service.h"
#include "testing/sync_test_env.h"

namespace vc {
namespace {

// Captures what syncForever prints.
struct CapturedOutput {
  std::ostringstream text;
  // Initialised after text, whose buffer it installs. The destructor puts the old buffer back
  // before text is destroyed, so std::cout never points at a dead buffer.
  std::streambuf* saved = std::cout.rdbuf(text.rdbuf());
  ~CapturedOutput() { std::cout.rdbuf(saved); }
};

TEST(SyncForever, RunsPassesUntilAStopRequest) {
  testing::TempDir dir;
  Env env = tempEnv(dir);
  int passes = 0;
  PassSteps steps;
  steps.journal = [&](PassContext&) { ++passes; };
  SyncTiming timing;
  timing.rest = std::chrono::milliseconds(10);
  // A request left standing would end the loop after its first pass.
  clearStopRequest();
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    requestStop();
  });
  Status result;
  {
    CapturedOutput out;
    result = syncForever(env, steps, timing);
    stopper.join();
    EXPECT_EQ(out.text.str(), "Watching your folder and MetaTrader 5. Press Ctrl+C to stop.\n\nStopped.\n");
  }
  clearStopRequest();
  EXPECT_TRUE(result);
  // With 10 ms of rest, 300 ms leaves room for about thirty passes; the low bound allows for a
  // slow machine.
  EXPECT_GT(passes, 5);
  EXPECT_TRUE(fileExists(env.dataDir / "settings.txt"));
}

TEST(SyncForever, ReportsTheLiveFilesOnEveryTick) {
  testing::TempDir dir;
  testing::SyncFakeService service;
  Env env = tempEnv(dir, service.address());
  writeAt(env.mt5Dir / "EURUSD_M1.live.csv",
          "# VelmoraChartsLink 1 symbol=EURUSD timeframe=M1 server=Demo offset=7200\r\n"
          "2024.01.15 10:00,1.1,1.2,1.0,1.15,5,0,1\r\n",
          1705312800);
  SyncTiming timing;
  timing.rest = std::chrono::milliseconds(20);
  // Reports fall due at about 150 and 300 ms, before the stop at 400 ms.
  timing.reportEvery = std::chrono::milliseconds(150);
  clearStopRequest();
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    requestStop();
  });
  CapturedOutput out;
  EXPECT_TRUE(syncForever(env, {}, timing));
  stopper.join();
  clearStopRequest();
  std::string text = out.text.str();
  EXPECT_NE(text.find("  ● MT5_EURUSD_M1 is live on your charts as MT5:EURUSD\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  live: MT5_EURUSD_M1\n"), std::string::npos) << text;
  // Later passes find the same modification time in liveMod and skip the file.
  EXPECT_EQ(service.livePosts().size(), 1u);
}

TEST(SyncForever, AStopDuringAnUploadLetsThePassFinish) {
  testing::TempDir dir;
  testing::SyncFakeService service;
  Env env = tempEnv(dir, service.address());
  env.mt5Dir.clear();
  std::string csv = "time,open,high,low,close\n2024-01-01 00:00,1,2,0.5,1.5\n";
  writeAt(env.dataDir / "A.csv", csv, 1700000000);
  writeAt(env.dataDir / "B.csv", csv, 1700000000);
  service.whileUploading([](const testing::SyncFakeService::Call& call) {
    // The loop looks for a stop only between passes, so B still goes out in this one.
    if (call.name == "A") requestStop();  // Ctrl+C while A is on its way
  });
  clearStopRequest();
  CapturedOutput out;
  EXPECT_TRUE(syncForever(env));
  clearStopRequest();
  std::string text = out.text.str();
  EXPECT_NE(text.find("  ✓ A.csv → CSV:A"), std::string::npos) << text;
  EXPECT_NE(text.find("  ✓ B.csv → CSV:B"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\nStopped.\n")) << text;
  EXPECT_EQ(service.uploads().size(), 2u);
  EXPECT_EQ(loadState(env).size(), 2u);
}

TEST(SyncForever, RunsOnePassWhenAskedTo) {
  testing::TempDir dir;
  Env env = tempEnv(dir);
  env.mt5Dir.clear();
  int passes = 0;
  PassSteps steps;
  steps.journal = [&](PassContext&) { ++passes; };
  // The loop returns before its wait, so no stop is needed and "Stopped." is not printed.
  env.syncOnce = true;
  CapturedOutput out;
  EXPECT_TRUE(syncForever(env, steps));
  EXPECT_EQ(passes, 1);
  EXPECT_EQ(out.text.str(), "Watching your folder. Press Ctrl+C to stop.\n");
}

}  // namespace
}  // namespace vc
