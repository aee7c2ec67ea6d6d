/*
 * Drives the start file's functions inside the test process, with a console that writes into a
 * string so that the exact text a user would see can be compared. The pending files, the lifetime
 * and the deletion function sit in one state shared by the whole process, so the fixture restores
 * the last two, and the stop request, after each test. A test writes the file, then deletes it,
 * schedules its deletion, changes its date or runs the remover on it, and looks at what is left on
 * disk.
 */
#include "metatrader/mt5_start_file.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "platform/signals.h"
#include "testing/service_env.h"

namespace vc {
namespace {

using namespace std::chrono_literals;

class StartFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(env_.configDir);
    env_.console = std::make_shared<Console>(out_, out_);
    clearStopRequest();
  }
  void TearDown() override {
    // An empty function brings the real deletion back; the lambdas set by tests refer to local
    // variables that are gone by now.
    setStartFileRemoverForTests(nullptr);
    setStartFileLifetimeForTests(kStartFileLifetime);
    clearStopRequest();
  }

  void write() { ASSERT_TRUE(writeStartFile(env_, "[Common]\r\nPassword=secret\r\n")); }
  fs::path file() const { return startFilePath(env_); }

  // The modification time, set `offset` from now.
  void dateBy(std::chrono::seconds offset) {
    fs::last_write_time(file(), fs::file_time_type::clock::now() + offset);
  }

  testing::IsolatedUser user_;
  Env env_ = user_.env("http://127.0.0.1:9");
  std::ostringstream out_;
};

TEST_F(StartFileTest, AFailedDeleteIsTriedAgainAndNamedWhenTheFileStays) {
  write();
  int tries = 0;
  setStartFileRemoverForTests([&](const fs::path&) -> Status {
    ++tries;
    return fail("Permission denied");
  });
  deleteStartFile(env_);
  EXPECT_GT(tries, 1);
  // deleteStartFile took the path off the pending list, so nothing is waited for or tried again
  // here: the noted failure is printed, and only because the file is still on disk.
  finishStartFiles(StartFileEnd::Wait);
  EXPECT_EQ(out_.str(), "✗ couldn't remove MetaTrader's sign-in file " + file().string() +
                            ": Permission denied. Delete it yourself; it holds your MetaTrader password.\n");
}

TEST_F(StartFileTest, ADeleteThatWorksOnASecondTryIsNotNamed) {
  write();
  int tries = 0;
  setStartFileRemoverForTests([&](const fs::path& path) -> Status {
    if (++tries == 1) return fail("The process cannot access the file because it is being used");
    fs::remove(path);
    return {};
  });
  deleteStartFile(env_);
  finishStartFiles(StartFileEnd::Wait);
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(out_.str(), "");
}

TEST_F(StartFileTest, WaitingOutTheFileEndsAtAFurtherStop) {
  setStartFileLifetimeForTests(10min);
  write();
  deleteStartFileLater(env_);
  requestStop();  // the stop that ended the run
  // This stop must come after finishStartFiles has cleared the first one; if both were cleared
  // together, the wait would last the full ten minutes.
  std::thread again([] {
    std::this_thread::sleep_for(200ms);
    requestStop();
  });
  finishStartFiles(StartFileEnd::Wait);
  again.join();
  // The time left is a little under ten minutes by now and is rounded up: 599.99 s is shown as
  // 600.
  EXPECT_EQ(out_.str(), "Removing MetaTrader's sign-in file in 600 s…\n");
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(StartFileTest, LeftoversGoWhateverTheirDate) {
  struct Case {
    const char* name;
    std::chrono::seconds offset;
    bool stays;
  } cases[] = {
      {"written just now (another window's)", 0s, true},
      {"older than its lifetime", -kStartFileLifetime - 5s, false},
      {"dated half a minute ahead", 30s, true},
      {"dated more than a minute ahead", 2min, false},
      {"dated a year ahead", std::chrono::hours(24 * 365), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write();
    dateBy(c.offset);
    removeStaleStartFiles(env_);
    EXPECT_EQ(fs::exists(file()), c.stays);
  }
}

TEST_F(StartFileTest, TheRemoverWaitsOutTheTimeOfItsOwnFileOnly) {
  auto written = [&] { return std::to_string(statPath(file()).mtimeNs); };
  write();
  EXPECT_EQ(runStartFileRemover({file().string(), "50", written()}), 0);
  EXPECT_FALSE(fs::exists(file()));

  // A newer start file at the same path has a remover of its own.
  write();
  // One nanosecond off is enough to make the file on disk another one, which the remover leaves
  // alone.
  std::string other = std::to_string(statPath(file()).mtimeNs - 1);
  EXPECT_EQ(runStartFileRemover({file().string(), "50", other}), 0);
  EXPECT_TRUE(fs::exists(file()));

  // Gone already: it ends at once, not 50 minutes later.
  fs::remove(file());
  EXPECT_EQ(runStartFileRemover({file().string(), "3000000", "1"}), 0);

  // Never anything but a start file, within a start file's time.
  fs::path elsewhere = env_.configDir / "signin.dat";
  ASSERT_TRUE(writeFileAtomic(elsewhere, "x", Access::OwnerOnly, ".tmp"));
  std::string mtime = std::to_string(statPath(elsewhere).mtimeNs);
  // The time and the modification time are both valid here, so the file name alone causes the
  // refusal.
  EXPECT_EQ(runStartFileRemover({elsewhere.string(), "0", mtime}), 2);
  EXPECT_EQ(runStartFileRemover({file().string(), "-1", "1"}), 2);
  EXPECT_EQ(runStartFileRemover({file().string(), "0"}), 2);
  EXPECT_TRUE(fs::exists(elsewhere));
}

}  // namespace
}  // namespace vc
