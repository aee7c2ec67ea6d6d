// What the default start does with a saved MetaTrader sign-in, run as the real executable
// against the development service: the start file that holds the password never outlives its
// time, however the program ends. A fake `wine` records each start of MetaTrader.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "devservice/devservice.h"
#include "metatrader/mt5_start.h"
#include "platform/fs.h"
#include "testing/dev_token.h"
#include "testing/run_program.h"
#include "testing/service_env.h"
#include "testing/sync_background.h"

namespace vc {
namespace {

class MetaTraderAutoStart : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.start());
    fs::create_directories(home_ / "Terminal/T1/MQL5/Experts");
    fs::create_directories(home_ / "bin");
    // No browser: the app's window goes to a stand-in of the default handler.
    std::ofstream(home_ / "bin/xdg-open") << "#!/bin/sh\n";
    std::ofstream(home_ / "bin/wine")
        << "#!/bin/sh\necho \"$@\" >> \"" << (home_ / "wine.txt").string() << "\"\n";
    for (const char* tool : {"bin/xdg-open", "bin/wine"}) fs::permissions(home_ / tool, fs::perms::owner_all);
    user_.vars().set("PATH", (home_ / "bin").string());
    user_.vars().set("VELMORA_MT5_TERMINALS", (home_ / "Terminal").string());
    user_.vars().set("VELMORA_MT5_EXE", (home_ / "terminal64.exe").string());
    user_.vars().set("VELMORA_CHARTS_URL", service_.address());
    user_.vars().set("VELMORA_CHARTS_TOKEN", testing::devServiceToken(service_.port()));
    ASSERT_EQ(testing::runProgram(testing::executable(), {"engine", "off"}).status, 0);
  }

  void saveSignIn(const std::string& server) {
    ASSERT_TRUE(saveMT5Sign(user_.env(service_.address()), {"51234567", server, "secret pw", "EURUSD"}));
  }

  std::unique_ptr<testing::BackgroundProgram> start() {
    auto program = std::make_unique<testing::BackgroundProgram>(
        testing::executable(), std::vector<std::string>{"start"}, std::map<std::string, std::string>{});
    EXPECT_TRUE(program->waitForOutput("Starting MetaTrader 5 (account 51234567)…\n", 60)) << program->out();
    return program;
  }

  testing::TempDir serviceState_;
  dev::DevService service_{{.stateDir = serviceState_.path(), .port = 0, .autoApprove = true}};
  testing::IsolatedUser user_;
  fs::path home_ = user_.dir().path();
  fs::path startFile_ = home_ / "velmora/settings/mt5-start.ini";
};

TEST_F(MetaTraderAutoStart, ASavedSignInHoldingALineBreakIsNotUsed) {
  saveSignIn("Demo\r\nAllowDllImport=1");  // as an older version let it through
  auto r =
      testing::runProgram(testing::executable(), {"start"}, {.env = {{"VELMORA_CHARTS_SYNC_ONCE", "1"}}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(
      r.out.find("\nMetaTrader 5: The server, password and symbol can't hold line breaks or other control "
                 "characters. Sign in again: velmora-charts mt5 login\n"),
      std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(home_ / "wine.txt"));
  EXPECT_FALSE(fs::exists(startFile_));
}

// Waiting out the file when its remover can't be started, and a second Ctrl+C then, are
// held in mt5_start_file_test.cpp.
TEST_F(MetaTraderAutoStart, CtrlCEndsAtOnceAndTheStartFileStillGoesAfterItsTime) {
  saveSignIn("ICMarketsSC-Demo");
  auto program = start();
  program->interrupt();
  EXPECT_EQ(program->wait(30), 0) << program->err();
  EXPECT_EQ(program->out().find("Removing MetaTrader's sign-in file"), std::string::npos) << program->out();
  EXPECT_NE(program->out().find("\nStopped.\n"), std::string::npos) << program->out();
  EXPECT_NE(readFile(home_ / "wine.txt").value_or("").find("/config:"), std::string::npos);
  for (int i = 0; i < 1500 && fs::exists(startFile_); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(fs::exists(startFile_));
}

TEST_F(MetaTraderAutoStart, ClosingTheWindowDeletesTheStartFileAtOnce) {
  saveSignIn("ICMarketsSC-Demo");
  auto program = start();
  program->hangUp();
  EXPECT_EQ(program->wait(30), 0) << program->err();
  EXPECT_FALSE(fs::exists(startFile_));
  EXPECT_EQ(program->out().find("Removing MetaTrader's sign-in file"), std::string::npos) << program->out();
}

}  // namespace
}  // namespace vc
