// The `sync` command of the real executable against the development service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "devservice/devservice.h"
#include "platform/fs.h"
#include "sync/sent_state.h"
#include "testing/end_to_end.h"
#include "testing/run_program.h"
#include "testing/sync_background.h"
#include "testing/sync_fake_service.h"
#include "testing/sync_test_env.h"
#include "time/clock.h"

namespace vc {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// Three bars one hour apart, which the upload line reports as "3 1h bars". The times carry no
// zone, so the zone of the import comes from the settings.
constexpr std::string_view kCsv =
    "time,open,high,low,close,volume\n"
    "2024-01-01 00:00,1.1,1.2,1.0,1.15,10\n"
    "2024-01-01 01:00,1.15,1.25,1.1,1.2,11\n"
    "2024-01-01 02:00,1.2,1.3,1.15,1.25,12\n";

// The offset of 7200 seconds is UTC+2, which is what NY+7 means in winter: New York's -5 plus 7.
// Tests append their bars as rows of eight columns.
constexpr std::string_view kLinkHeader =
    "# VelmoraChartsLink 1 symbol=EURUSD timeframe=M1 server=Demo offset=7200\r\n"
    "time,open,high,low,close,tickvol,vol,spread\r\n";

// Unix time in whole seconds; the fraction is dropped, which matters where a test measures how
// long a file has been quiet.
std::int64_t now() {
  return static_cast<std::int64_t>(::time(nullptr));
}

class SyncCommand : public testing::EndToEndTest {
 protected:
  void SetUp() override {
    EndToEndTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this check the
    // folders would be made on a half-built fixture.
    if (HasFatalFailure()) return;
    fs::create_directories(dataDir() / "Downloads");
    fs::create_directories(linkDir());
  }

  fs::path dataDir() const { return fs::path(home.path()) / "velmora"; }
  fs::path configDir() const { return dataDir() / "settings"; }
  fs::path linkDir() const { return fs::path(home.path()) / "link"; }

  // With this variable set the command makes one pass and exits, so a test can check its output
  // without having to stop a loop.
  testing::ProgramRun syncOnce() { return run({"sync"}, "", {{"VELMORA_CHARTS_SYNC_ONCE", "1"}}); }

  // The service's record of an import, or null.
  json import(const std::string& name) {
    // Reads the service's own file, not the program's output. Parsing without exceptions turns a
    // missing or half-written file into a discarded value, which isn't an array and so ends as
    // null.
    std::ifstream file(fs::path(serviceState.path()) / "imports.json");
    json all = json::parse(file, nullptr, false);
    if (all.is_array())
      for (const json& entry : all)
        if (entry.value("name", "") == name) return entry;
    return nullptr;
  }

  // Gives a null value while the file can't be parsed or lacks the name. Its size() is 0, so a
  // caller can simply poll until bars appear.
  json liveBars(const std::string& name) {
    std::ifstream file(fs::path(serviceState.path()) / "live.json");
    json all = json::parse(file, nullptr, false);
    return all.is_object() && all.contains(name) ? all[name]["bars"] : json();
  }
};

TEST_F(SyncCommand, UploadsANewFileOnceItHasBeenQuietForTwoSeconds) {
  fs::path file = dataDir() / "EURUSD_H1.csv";
  writeAt(file, kCsv, now() + 5);  // still being written, as far as the loop can tell
  auto early = syncOnce();
  ASSERT_EQ(early.status, 0) << early.err;
  EXPECT_EQ(early.out, "Watching your folder and MetaTrader 5. Press Ctrl+C to stop.\n");
  EXPECT_TRUE(import("EURUSD_H1").is_null());

  // Exactly two seconds old, so the file counts as quiet by the time the program looks at it.
  const std::int64_t savedAt = now() - 2;
  writeAt(file, kCsv, savedAt);
  auto first = syncOnce();
  EXPECT_THAT(first.out, HasSubstr("  ✓ EURUSD_H1.csv → EURUSD_H1: 3 1h bars, 2024-01-01 → 2024-01-01\n"));
  EXPECT_EQ(import("EURUSD_H1").value("zone", ""), "UTC");
  // The test doesn't write settings.txt, so the command made it, and the UTC zone above is what
  // applies without any choice by the user.
  EXPECT_TRUE(fileExists(dataDir() / "settings.txt"));

  // A new process, so what keeps it from sending again is the record that the previous run left in
  // sent.json.
  auto again = syncOnce();
  EXPECT_THAT(again.out, Not(HasSubstr("✓")));

  // One second earlier than before: any different time counts as a change, not just a newer one.
  writeAt(file, kCsv, savedAt - 1);  // saved again, same bytes, another time
  EXPECT_THAT(syncOnce().out, HasSubstr("✓ EURUSD_H1.csv"));
}

TEST_F(SyncCommand, ARefusedFileIsSaidOncePerVersionAndCtrlCStops) {
  fs::path file = dataDir() / "notes.txt";
  writeAt(file, "nothing here reads as a candle\n", now() - 10);
  testing::BackgroundProgram loop(testing::executable(), {"sync"}, env);
  ASSERT_TRUE(loop.waitForOutput("✗ notes.txt", 20)) << loop.out() << loop.err();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // two more passes
  EXPECT_EQ(testing::occurrences(loop.out(), "✗"), 1) << loop.out();

  writeAt(file, "still nothing\n", now() - 10);
  // The last argument is the number of occurrences to wait for, since the first ✗ is still in the
  // collected output.
  ASSERT_TRUE(loop.waitForOutput("✗ notes.txt", 20, 2)) << loop.out();
  loop.interrupt();
  EXPECT_EQ(loop.wait(20), 0);
  EXPECT_EQ(testing::occurrences(loop.out(), "✗"), 2);
  EXPECT_TRUE(loop.out().ends_with("\nStopped.\n")) << loop.out();
}

TEST_F(SyncCommand, ARefusedFileWaitsForItsNextTryUnlessItChanges) {
  // The uploads are counted at the service because the output can't show them: a refusal is
  // printed once per version, so silent repeats would go unnoticed.
  testing::SyncFakeService refusing;
  refusing.refuseUploads(422, "this file has no candles we can read");
  env["VELMORA_CHARTS_URL"] = refusing.address();
  fs::path file = dataDir() / "notes.txt";
  writeAt(file, "nothing here reads as a candle\n", now() - 10);
  testing::BackgroundProgram loop(testing::executable(), {"sync"}, env);
  ASSERT_TRUE(loop.waitForOutput("✗ notes.txt", 20)) << loop.out() << loop.err();
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // three more passes
  EXPECT_EQ(refusing.uploads().size(), 1u) << "a refused file waits a minute before its next try";

  // The minute's wait belongs to the refused version, so new content with a new time goes out
  // without waiting for it to end.
  writeAt(file, "still nothing\n", now() - 10);
  ASSERT_TRUE(loop.waitForOutput("✗ notes.txt", 20, 2)) << loop.out();
  EXPECT_EQ(refusing.uploads().size(), 2u) << "a changed file is tried at once";
  loop.interrupt();
  EXPECT_EQ(loop.wait(20), 0);
}

TEST_F(SyncCommand, NamedPipesAndDevicesAreNeverRead) {
  // Opened the ordinary way, the pipe would block the whole loop until a writer came, and
  // the device would be sent without end.
  for (const fs::path& folder : {dataDir(), dataDir() / "Downloads", linkDir()}) {
    ASSERT_EQ(::mkfifo((folder / "pipe.csv").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder / "zero.csv");
  }
  // These three names are read for other purposes than a CSV upload: a journal, the settings and a
  // live stream. Each must get past the same trap; a blocked read of settings.txt would stop the
  // pass before any upload.
  ASSERT_EQ(::mkfifo((linkDir() / "journal_5001.json").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dataDir() / "settings.txt").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", linkDir() / "EURUSD_M1.live.csv");
  writeAt(dataDir() / "EURUSD_H1.csv", kCsv, now() - 10);
  fs::create_symlink(dataDir() / "EURUSD_H1.csv", dataDir() / "linked.csv");

  auto run = syncOnce();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("✓ EURUSD_H1.csv → EURUSD_H1: 3 1h bars"));
  EXPECT_THAT(run.out, HasSubstr("✓ linked.csv → linked: 3 1h bars")) << "a link to a file is a file";
  EXPECT_THAT(run.out, Not(HasSubstr("✗"))) << "passed over without a word";
  EXPECT_EQ(testing::occurrences(run.out, "✓"), 2) << run.out;
}

TEST_F(SyncCommand, ANewZoneSendsTheDataFolderAgainButNotDownloads) {
  fs::path mine = dataDir() / "EURUSD_H1.csv";
  fs::path downloaded = dataDir() / "Downloads" / "BTCUSDT_1h.csv";
  writeAt(mine, kCsv, now() - 10);
  writeAt(downloaded, kCsv, now() - 10);
  // Points at the same settings folder as the program, so remember writes the sent.json that the
  // runs below read.
  Env local;
  local.configDir = configDir();
  fs::create_directories(configDir());
  ASSERT_TRUE(remember(local, downloaded, {"BTCUSDT_1h", "", "utc", ""}));

  auto first = syncOnce();
  EXPECT_THAT(first.out, HasSubstr("✓ EURUSD_H1.csv"));
  EXPECT_THAT(first.out, Not(HasSubstr("BTCUSDT")));

  // Neither CSV file changes, so just the new options can cause an upload. The downloaded file has
  // its own recorded options, which the folder's settings don't replace.
  ASSERT_TRUE(writeFileAtomic(dataDir() / "settings.txt", "zone=NY+7\r\nsession=ny\r\nshift=0\r\n"));
  auto second = syncOnce();
  EXPECT_THAT(second.out, HasSubstr("✓ EURUSD_H1.csv"));
  EXPECT_THAT(second.out, Not(HasSubstr("BTCUSDT")));
  EXPECT_EQ(import("EURUSD_H1").value("zone", ""), "NY+7");
  // Remembering a download only records it; neither pass sent it to the service.
  EXPECT_TRUE(import("BTCUSDT_1h").is_null());
}

TEST_F(SyncCommand, StreamsALiveFileOnEveryChange) {
  writeAt(linkDir() / "EURUSD_M1.csv",
          std::string(kLinkHeader) + "2024.01.15 10:00,1.1,1.2,1.0,1.15,5,0,1\r\n", now() - 10);
  // Written with the current time: a live file goes out without the two quiet seconds that the
  // history file above needs.
  writeAt(linkDir() / "EURUSD_M1.live.csv",
          std::string(kLinkHeader) + "2024.01.15 10:00,1.1,1.2,1.0,1.15,5,0,1\r\n", now());
  testing::BackgroundProgram loop(testing::executable(), {"sync"}, env);
  ASSERT_TRUE(loop.waitForOutput("● MT5_EURUSD_M1 is live on your charts as MT5:EURUSD\n", 20))
      << loop.out() << loop.err();
  EXPECT_THAT(loop.out(), HasSubstr("✓ EURUSD_M1.csv → MT5_EURUSD_M1: 1 "));
  EXPECT_EQ(import("MT5_EURUSD_M1").value("zone", ""), "NY+7");
  // 10:00 on a NY+7 clock in January is 08:00 UTC.
  EXPECT_EQ(liveBars("MT5_EURUSD_M1"), json::parse("[[1705305600, 1.1, 1.2, 1.0, 1.15, 5]]"));

  // The new content holds only the 10:01 bar, and the later time marks it as changed. Two bars are
  // expected at the service because the 10:00 bar stays there.
  writeAt(linkDir() / "EURUSD_M1.live.csv",
          std::string(kLinkHeader) + "2024.01.15 10:01,1.15,1.3,1.1,1.2,7,0,1\r\n", now() + 1);
  auto deadline = SteadyClock::now() + std::chrono::seconds(20);
  // The service's file is polled because a further live bar prints nothing to wait for; the ● line
  // is expected once.
  while (liveBars("MT5_EURUSD_M1").size() < 2 && SteadyClock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(liveBars("MT5_EURUSD_M1").size(), 2u);
  loop.interrupt();
  EXPECT_EQ(loop.wait(20), 0);
  EXPECT_EQ(testing::occurrences(loop.out(), "●"), 1);
}

TEST_F(SyncCommand, ARefusedSignInEndsThePass) {
  // Two files ready to go, so that a single ✗ naming A.csv shows the pass ended before B.csv was
  // tried.
  writeAt(dataDir() / "A.csv", kCsv, now() - 10);
  writeAt(dataDir() / "B.csv", kCsv, now() - 10);
  env["VELMORA_CHARTS_TOKEN"] = "not-a-token";
  auto run = syncOnce();
  // A refused sign-in during a pass is not a failure of the command, unlike having no sign-in at
  // all, which gives status 1.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(testing::occurrences(run.out, "✗"), 1) << run.out;
  EXPECT_THAT(run.out,
              HasSubstr("✗ A.csv: this PC's sign-in isn't valid any more. Run velmora-charts login\n"));
}

TEST_F(SyncCommand, ADamagedSentFileIsReadAsEmpty) {
  fs::create_directories(configDir());
  ASSERT_TRUE(writeFileAtomic(configDir() / "sent.json", "{\"C:\\half"));
  writeAt(dataDir() / "EURUSD_H1.csv", kCsv, now() - 10);
  auto run = syncOnce();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("✓ EURUSD_H1.csv"));
  Env local;
  local.configDir = configDir();
  // The damaged text was replaced by a readable file holding the one upload of this run.
  EXPECT_EQ(loadState(local).size(), 1u);
}

TEST_F(SyncCommand, NeedsTheSignIn) {
  env["VELMORA_CHARTS_TOKEN"] = "";
  env["VELMORA_MT5_DIR"] = "";
  auto run = syncOnce();
  EXPECT_EQ(run.status, 1);
  // Not even the "Watching your folder" line appears, so the check comes before the loop starts.
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, HasSubstr("Problem: "));
}

TEST_F(SyncCommand, ASentJsonThatCantBeSavedIsSaidOnceAndSavedWhenItCanBe) {
  ASSERT_TRUE(makeDirs(configDir() / "sent.json"));  // a folder where the file goes
  writeAt(dataDir() / "A.csv", kCsv, now() - 10);
  testing::BackgroundProgram loop(testing::executable(), {"sync"}, env);
  ASSERT_TRUE(loop.waitForOutput("✗ couldn't save sent.json: Is a directory\n", 20))
      << loop.out() << loop.err();
  writeAt(dataDir() / "B.csv", kCsv, now() - 10);
  ASSERT_TRUE(loop.waitForOutput("✓ B.csv", 20)) << loop.out();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // more saves fail the same way
  EXPECT_EQ(testing::occurrences(loop.out(), "couldn't save sent.json"), 1) << loop.out();
  // A.csv isn't sent again although its record never reached the disk: the running loop goes by
  // its state in memory.
  EXPECT_EQ(testing::occurrences(loop.out(), "✓ A.csv"), 1) << loop.out();

  fs::remove(configDir() / "sent.json");
  Env local;
  local.configDir = configDir();
  auto deadline = SteadyClock::now() + std::chrono::seconds(20);
  // No file changes after the folder is removed, so the loop must retry the save by itself. Both
  // records are expected, including those whose earlier saves failed. A missing file loads as
  // empty, so polling can start at once.
  while (loadState(local).size() < 2 && SteadyClock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(loadState(local).size(), 2u);
  loop.interrupt();
  EXPECT_EQ(loop.wait(20), 0);
}

// A file saved while the loop runs, with change notifications and with the once-a-second
// look that VELMORA_CHARTS_POLL forces.
class SyncWhileRunning : public SyncCommand, public ::testing::WithParamInterface<const char*> {};

TEST_P(SyncWhileRunning, SendsASavedFileOnceQuietAndAgainWhenOnlyItsTimeChanges) {
  env["VELMORA_CHARTS_POLL"] = GetParam();
  // The loop has to pick up a folder that doesn't exist when it starts, in both modes.
  fs::remove_all(dataDir() / "Downloads");  // made while the loop runs
  testing::BackgroundProgram loop(testing::executable(), {"sync"}, env);
  ASSERT_TRUE(loop.waitForOutput("Press Ctrl+C to stop.\n", 20)) << loop.out() << loop.err();

  fs::create_directories(dataDir() / "Downloads");
  // Taken before the writes, so the measured time is never shorter than the real one.
  auto savedAt = SteadyClock::now();
  writeAt(dataDir() / "EURUSD_H1.csv", kCsv, now());
  writeAt(dataDir() / "Downloads" / "BTCUSDT_1h.csv", kCsv, now());
  ASSERT_TRUE(loop.waitForOutput("✓ EURUSD_H1.csv → EURUSD_H1: 3 1h bars", 20)) << loop.out() << loop.err();
  // One second, not two, because the files are stamped in whole seconds: one saved at 10.9 is
  // stamped 10 and counts as two seconds old at 12.0, only 1.1 seconds later.
  EXPECT_GE(SteadyClock::now() - savedAt, std::chrono::seconds(1)) << "sent before it was quiet";
  ASSERT_TRUE(loop.waitForOutput("✓ BTCUSDT_1h.csv", 20)) << loop.out();

  // Copied over with its times kept: the same size, another modification time.
  writeAt(dataDir() / "EURUSD_H1.csv", kCsv, now() - 3600);
  ASSERT_TRUE(loop.waitForOutput("✓ EURUSD_H1.csv", 20, 2)) << loop.out();
  loop.interrupt();
  EXPECT_EQ(loop.wait(20), 0);
  // EURUSD_H1 twice and BTCUSDT_1h once, so neither mode sent a file a second time without a
  // change.
  EXPECT_EQ(testing::occurrences(loop.out(), "✓"), 3) << loop.out();
}

// The suffix comes from the first character of the parameter: an empty string starts with the
// terminating zero and gives "Notified", while "1" gives "Polled".
INSTANTIATE_TEST_SUITE_P(Loop, SyncWhileRunning, ::testing::Values("", "1"),
                         [](const auto& info) { return std::string(*info.param ? "Polled" : "Notified"); });

}  // namespace
}  // namespace vc
