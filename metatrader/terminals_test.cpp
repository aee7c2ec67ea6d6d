/*
 * Checks the terminal search, the add-on install and the program lookup on a temporary folder laid
 * out like MetaTrader's, and the process check on real processes. The fixture points
 * Env::terminalsDir at that folder, so the user's own terminals stay untouched. The process tests
 * start /bin/sleep through a link named terminal64.exe, then kill and reap it before they judge
 * the result. They rely on fork and, for another user's process, on /proc and root rights.
 */
#include "metatrader/terminals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "testing/run_program.h"

namespace vc {
namespace {

// The two texts differ, so a mix-up between the MQL5 and MQL4 files would show.
const AddonSources kAddon{"// mq5 source\n", "// mq4 source\n"};

class TerminalsTest : public ::testing::Test {
 protected:
  // Only A1 (MetaTrader 5) and B2 (MetaTrader 4) should be found. Common has no MQL folder at all,
  // so it is passed over like C3.
  void SetUp() override {
    root_ = temp_ / "Terminal";
    fs::create_directories(fs::path(root_) / "A1" / "MQL5" / "Experts");
    fs::create_directories(fs::path(root_) / "B2" / "MQL4" / "Experts");
    fs::create_directories(fs::path(root_) / "C3" / "MQL5");  // never opened: no Experts
    fs::create_directories(fs::path(root_) / "Common" / "Files");
    env_.terminalsDir = root_;
  }

  testing::TempDir temp_;
  std::string root_;
  Env env_;
};

TEST_F(TerminalsTest, FindsTerminalsWithExpertsFolders) {
  // ASSERT and not EXPECT, since the next line reads element 0.
  ASSERT_EQ(mt5Terminals(env_).size(), 1u);
  EXPECT_EQ(mt5Terminals(env_)[0], fs::path(root_) / "A1" / "MQL5");
  ASSERT_EQ(mt4Terminals(env_).size(), 1u);
  EXPECT_EQ(mt4Terminals(env_)[0], fs::path(root_) / "B2" / "MQL4");
}

TEST_F(TerminalsTest, SetupWritesEveryTerminalLoudly) {
  std::ostringstream out;
  ASSERT_TRUE(mt5Setup(env_, kAddon, out));
  std::string text = out.str();
  // MetaTrader 5 folders are printed first. The blank line comes from the last line's own end plus
  // the line break that opens the instructions.
  EXPECT_TRUE(text.starts_with("Added VelmoraChartsLink to " + root_ +
                               "/A1/MQL5/Experts\n"
                               "Added VelmoraChartsLink to " +
                               root_ +
                               "/B2/MQL4/Experts\n\n"
                               "Now in MetaTrader (5 or 4):\n"))
      << text;
  EXPECT_TRUE(text.ends_with("so every trade is shared.\n"));
  EXPECT_EQ(*readFile(fs::path(root_) / "A1/MQL5/Experts/VelmoraChartsLink.mq5"), kAddon.mq5);
  EXPECT_EQ(*readFile(fs::path(root_) / "B2/MQL4/Experts/VelmoraChartsLink.mq4"), kAddon.mq4);
}

TEST_F(TerminalsTest, AFileThatHoldsTheSourceIsLeftAsItIs) {
  std::ostringstream first;
  auto installed = installAddon(env_, kAddon, first, SetupWords::WhenChanged);
  ASSERT_TRUE(installed);
  EXPECT_TRUE(*installed);
  EXPECT_TRUE(first.str().starts_with("Added VelmoraChartsLink to ")) << first.str();
  fs::path mq5 = fs::path(root_) / "A1/MQL5/Experts/VelmoraChartsLink.mq5";
  // Set an hour back, so that any rewrite would move the time visibly; an unchanged time below
  // means the file wasn't replaced.
  auto written = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(mq5, written);

  // Before every start of MetaTrader: nothing written, nothing said.
  std::ostringstream again;
  installed = installAddon(env_, kAddon, again, SetupWords::WhenChanged);
  ASSERT_TRUE(installed);
  EXPECT_FALSE(*installed);
  EXPECT_EQ(again.str(), "");
  EXPECT_EQ(fs::last_write_time(mq5), written);

  // `mt5 setup` says it all, still without rewriting the file.
  std::ostringstream loud;
  ASSERT_TRUE(mt5Setup(env_, kAddon, loud));
  EXPECT_NE(loud.str().find("Now in MetaTrader (5 or 4):"), std::string::npos);
  EXPECT_EQ(fs::last_write_time(mq5), written);

  // A file changed by hand is written again, and only its terminal is named.
  std::ofstream(fs::path(root_) / "B2/MQL4/Experts/VelmoraChartsLink.mq4") << "changed by hand";
  std::ostringstream changed;
  installed = installAddon(env_, kAddon, changed, SetupWords::WhenChanged);
  ASSERT_TRUE(installed && *installed);
  // A1 would be named first if it had been written, so starting with B2 and going straight on to
  // the blank line shows that B2 is alone.
  EXPECT_TRUE(changed.str().starts_with("Added VelmoraChartsLink to " + root_ + "/B2/MQL4/Experts\n\n"))
      << changed.str();
  EXPECT_EQ(fs::last_write_time(mq5), written);
}

TEST_F(TerminalsTest, SetupWithoutTerminalsFails) {
  // This folder doesn't exist: a root that can't be listed gets the same message as one without
  // terminals.
  env_.terminalsDir = temp_ / "none";
  std::ostringstream out;
  auto result = mt5Setup(env_, kAddon, out);
  ASSERT_FALSE(result);
  EXPECT_EQ(
      result.error().message,
      "no MetaTrader 5 or 4 found on this PC. Install it from your broker or prop firm (a free demo works), "
      "open it once, then run this again");
}

TEST_F(TerminalsTest, SilentInstallWritesOnlyWhatDiffers) {
  // One file each for A1 and B2, then none because both match, then only the one edited by hand.
  EXPECT_EQ(ensureLink(env_, kAddon), 2);
  EXPECT_EQ(ensureLink(env_, kAddon), 0);
  std::ofstream(fs::path(root_) / "A1/MQL5/Experts/VelmoraChartsLink.mq5") << "changed by hand";
  EXPECT_EQ(ensureLink(env_, kAddon), 1);
}

TEST(OriginDir, ReadsEveryEncodingAlike) {
  std::string utf16 = std::string("\xff\xfe", 2);
  // Puts a zero byte after each character, as UTF-16 does for ASCII. The braces choose the
  // initializer-list constructor, so the string holds both characters and isn't c copies of a
  // zero.
  for (char c : std::string("C:\\Program Files\\MetaTrader 5\r\n")) utf16 += std::string{c, '\0'};
  for (const std::string& bytes : {utf16, std::string("\xef\xbb\xbf") + "C:\\Program Files\\MetaTrader 5",
                                   std::string("C:\\Program Files\\MetaTrader 5\n")})
    EXPECT_EQ(originDir(bytes), "C:\\Program Files\\MetaTrader 5");
}

TEST_F(TerminalsTest, TerminalExeFromOriginInTheWinePrefix) {
  std::string prefix = temp_ / "wine";
  ::setenv("WINEPREFIX", prefix.c_str(), 1);
  fs::path installed = fs::path(prefix) / "drive_c" / "Program Files" / "Broker MT5";
  fs::create_directories(installed);
  // The installation folder alone isn't enough without the program in it.
  EXPECT_EQ(mt5TerminalExe(env_), "");
  std::ofstream(installed / "terminal64.exe") << "MZ";
  EXPECT_EQ(mt5TerminalExe(env_), "");  // no origin.txt yet, nothing in Program Files\MetaTrader 5
  std::ofstream(fs::path(root_) / "A1" / "origin.txt") << "C:\\Program Files\\Broker MT5\r\n";
  EXPECT_EQ(mt5TerminalExe(env_), (installed / "terminal64.exe").string());
  // A folder's path padded past anything MetaTrader writes is not read.
  std::ofstream(fs::path(root_) / "A1" / "origin.txt")
      << "C:\\Program Files\\Broker MT5" << std::string(5000, ' ');
  // The 5000 spaces take the file past the 4096 byte limit. Trimming would have removed them and
  // found the program, so the empty result comes from the limit.
  EXPECT_EQ(mt5TerminalExe(env_), "");

  // With origin.txt gone, nothing leads to the Broker MT5 folder any more and only the standard
  // folder can match.
  fs::remove(fs::path(root_) / "A1" / "origin.txt");
  fs::path standard = fs::path(prefix) / "drive_c" / "Program Files" / "MetaTrader 5";
  fs::create_directories(standard);
  std::ofstream(standard / "terminal64.exe") << "MZ";
  EXPECT_EQ(mt5TerminalExe(env_), (standard / "terminal64.exe").string());

  // The set path wins over the program just found and is returned though no such file exists.
  env_.mt5Exe = "/no/such/terminal64.exe";
  EXPECT_EQ(mt5TerminalExe(env_), "/no/such/terminal64.exe");
  ::unsetenv("WINEPREFIX");
}

// Starts the stand-in terminal64.exe, as `uid` when it is not the test's own.
pid_t startTerminal(const std::string& fake, uid_t uid) {
  pid_t pid = ::fork();
  // The child leaves by _exit, so it doesn't run the test program's exit handlers or flush its
  // copied buffers a second time. The argument "5" makes sleep end by itself after five seconds,
  // even if the test never gets to kill it.
  if (pid == 0) {
    // If the switch of user fails, the child ends here and doesn't go on as the test's own user.
    if (uid != ::getuid() && ::setuid(uid) != 0) ::_exit(126);
    ::execl(fake.c_str(), "terminal64.exe", "5", nullptr);
    ::_exit(127);
  }
  return pid;
}

// The new name shows only once the child has reached execl, so one look could come too early. 50
// tries wait about a second in all.
bool seenWithin(int tries) {
  for (int i = 0; i < tries; ++i) {
    if (mt5Running()) return true;
    ::usleep(20000);
  }
  return false;
}

TEST(Mt5Running, SeesATerminalProcessByName) {
  testing::TempDir temp;
  std::string fake = temp / "terminal64.exe";
  // Linux names a process after the path it was started by, not the link's target, so this one
  // shows as terminal64.exe. At 14 characters the name also fits the 15 that /proc keeps.
  fs::create_symlink("/bin/sleep", fake);
  pid_t pid = startTerminal(fake, ::getuid());
  // Kept until the child is killed and reaped, so that a failed check leaves no process behind.
  bool seen = seenWithin(50);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_TRUE(seen);
}

TEST(Mt5Running, AnotherUsersTerminalDoesntCount) {
  if (::getuid() != 0) GTEST_SKIP() << "only root can start a process as another user";
  testing::TempDir temp;
  std::string fake = temp / "terminal64.exe";
  fs::create_symlink("/bin/sleep", fake);
  // Lets the other user pass through the temporary folder to the link.
  fs::permissions(temp.path(), fs::perms::all);
  pid_t pid = startTerminal(fake, 65534);  // nobody
  // It is running once its /proc entry names it.
  bool started = false;
  // Until execl the child still carries the test program's name, and not seeing it then would
  // prove nothing.
  for (int i = 0; i < 50 && !started; ++i) {
    started = readFile("/proc/" + std::to_string(pid) + "/comm").value_or("").starts_with("terminal64");
    if (!started) ::usleep(20000);
  }
  bool seen = seenWithin(5);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // Checked before the result: a child that never started would also go unseen, and the test would
  // pass for the wrong reason.
  ASSERT_TRUE(started);
  EXPECT_FALSE(seen);
}

}  // namespace
}  // namespace vc
