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

const AddonSources kAddon{"// mq5 source\n", "// mq4 source\n"};

class TerminalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_ / "Terminal";
    fs::create_directories(fs::path(root_) / "A1" / "MQL5" / "Experts");
    fs::create_directories(fs::path(root_) / "B2" / "MQL4" / "Experts");
    fs::create_directories(fs::path(root_) / "C3" / "MQL5");  // never opened: no Experts
    fs::create_directories(fs::path(root_) / "Common" / "Files");
    ::setenv("VELMORA_MT5_TERMINALS", root_.c_str(), 1);
    ::unsetenv("VELMORA_MT5_EXE");
  }
  void TearDown() override { ::unsetenv("VELMORA_MT5_TERMINALS"); }

  testing::TempDir temp_;
  std::string root_;
};

TEST_F(TerminalsTest, FindsTerminalsWithExpertsFolders) {
  ASSERT_EQ(mt5Terminals().size(), 1u);
  EXPECT_EQ(mt5Terminals()[0], fs::path(root_) / "A1" / "MQL5");
  ASSERT_EQ(mt4Terminals().size(), 1u);
  EXPECT_EQ(mt4Terminals()[0], fs::path(root_) / "B2" / "MQL4");
}

TEST_F(TerminalsTest, SetupWritesEveryTerminalLoudly) {
  std::ostringstream out;
  Env env;
  ASSERT_TRUE(mt5Setup(env, kAddon, out));
  std::string text = out.str();
  EXPECT_TRUE(text.starts_with("Added VelmoraChartsLink to " + root_ + "/A1/MQL5/Experts\n"
                               "Added VelmoraChartsLink to " + root_ + "/B2/MQL4/Experts\n\n"
                               "Now in MetaTrader (5 or 4):\n"))
      << text;
  EXPECT_TRUE(text.ends_with("so every trade is shared.\n"));
  EXPECT_EQ(*readFile(fs::path(root_) / "A1/MQL5/Experts/VelmoraChartsLink.mq5"), kAddon.mq5);
  EXPECT_EQ(*readFile(fs::path(root_) / "B2/MQL4/Experts/VelmoraChartsLink.mq4"), kAddon.mq4);
}

TEST_F(TerminalsTest, SetupWithoutTerminalsFails) {
  ::setenv("VELMORA_MT5_TERMINALS", (temp_ / "none").c_str(), 1);
  std::ostringstream out;
  auto result = mt5Setup(Env{}, kAddon, out);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "no MetaTrader 5 or 4 found on this PC. Install it from your broker or prop firm (a free demo works), "
            "open it once, then run this again");
}

TEST_F(TerminalsTest, SilentInstallWritesOnlyWhatDiffers) {
  EXPECT_EQ(ensureLink(kAddon), 2);
  EXPECT_EQ(ensureLink(kAddon), 0);
  std::ofstream(fs::path(root_) / "A1/MQL5/Experts/VelmoraChartsLink.mq5") << "changed by hand";
  EXPECT_EQ(ensureLink(kAddon), 1);
}

TEST(OriginDir, ReadsEveryEncodingAlike) {
  std::string utf16 = std::string("\xff\xfe", 2);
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
  EXPECT_EQ(mt5TerminalExe(), "");
  std::ofstream(installed / "terminal64.exe") << "MZ";
  EXPECT_EQ(mt5TerminalExe(), "");  // no origin.txt yet, nothing in Program Files\MetaTrader 5
  std::ofstream(fs::path(root_) / "A1" / "origin.txt") << "C:\\Program Files\\Broker MT5\r\n";
  EXPECT_EQ(mt5TerminalExe(), (installed / "terminal64.exe").string());
  // A folder's path padded past anything MetaTrader writes is not read.
  std::ofstream(fs::path(root_) / "A1" / "origin.txt") << "C:\\Program Files\\Broker MT5" << std::string(5000, ' ');
  EXPECT_EQ(mt5TerminalExe(), "");

  fs::remove(fs::path(root_) / "A1" / "origin.txt");
  fs::path standard = fs::path(prefix) / "drive_c" / "Program Files" / "MetaTrader 5";
  fs::create_directories(standard);
  std::ofstream(standard / "terminal64.exe") << "MZ";
  EXPECT_EQ(mt5TerminalExe(), (standard / "terminal64.exe").string());

  ::setenv("VELMORA_MT5_EXE", "/no/such/terminal64.exe", 1);
  EXPECT_EQ(mt5TerminalExe(), "/no/such/terminal64.exe");
  ::unsetenv("VELMORA_MT5_EXE");
  ::unsetenv("WINEPREFIX");
}

TEST(Mt5Running, SeesATerminalProcessByName) {
  testing::TempDir temp;
  std::string fake = temp / "terminal64.exe";
  fs::create_symlink("/bin/sleep", fake);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(fake.c_str(), "terminal64.exe", "5", nullptr);
    ::_exit(127);
  }
  bool seen = false;
  for (int i = 0; i < 50 && !seen; ++i) {
    seen = mt5Running();
    if (!seen) ::usleep(20000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace vc
