// What a double-click does, run as the real executable against the development service.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "core/endpoints.h"
#include "devservice/devservice.h"
#include "platform/fs.h"
#include "testing/dev_token.h"
#include "testing/run_program.h"

namespace vc {
namespace {

using nlohmann::json;

// Runs the executable in a home of its own, with a recording script in place of the browser. The
// service is started only by signIn, so a test that skips it has no server to reach.
class StartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = testing::isolatedEnv(home_.path());
    // This folder is never created, so there are no terminals to find in it.
    env_["VELMORA_MT5_TERMINALS"] = home_ / "no-terminals";
    // No browser: the window is opened by a recording stand-in of the default handler.
    fs::create_directories(home_ / "bin");
    // The script appends, so a second opening would show up as a second line in opened.txt.
    std::ofstream(home_ / "bin/xdg-open") << "#!/bin/sh\necho \"$1\" >> \"" << home_ / "opened.txt"
                                          << "\"\n";
    fs::permissions(home_ / "bin/xdg-open", fs::perms::owner_all);
    env_["PATH"] = home_ / "bin";
  }

  std::string signIn() {
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    EXPECT_TRUE(service_.start());
    return testing::devServiceToken(service_.port());
  }

  testing::ProgramRun run(const std::vector<std::string>& args) {
    return testing::runProgram(testing::executable(), args, {.env = env_, .timeoutSeconds = 60});
  }

  // serviceState_ must stay declared before service_, whose initializer uses its path; it is then
  // also destroyed after it.
  testing::TempDir home_, serviceState_;
  dev::DevService service_{{.stateDir = serviceState_.path(), .port = 0, .autoApprove = true}};
  std::map<std::string, std::string> env_;
};

TEST_F(StartTest, SignedInWithoutEngineOrMetaTraderOpensTheAppAndSyncs) {
  env_["VELMORA_CHARTS_TOKEN"] = signIn();
  // Read after signIn has started the service: with port 0 the system picks the port at the start.
  env_["VELMORA_CHARTS_URL"] = service_.address();
  ASSERT_EQ(run({"engine", "off"}).status, 0);
  // Lets the sync loop end by itself; otherwise the run would last until its 60-second timeout.
  env_["VELMORA_CHARTS_SYNC_ONCE"] = "1";
  auto r = run({});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string folder = home_ / "velmora";
  // Compared whole, so an extra line about the add-on, the engine or MetaTrader would fail the
  // test.
  EXPECT_EQ(
      r.out,
      std::string("Velmora Charts for Windows ") + kVersion + "\n\n" +
          "Opening Velmora Charts…\n"
          "\nKeep this window open: it sends your files and MetaTrader 5 candles to Velmora Charts, and "
          "your orders to MetaTrader.\n"
          "Your folder: " +
          folder +
          "\n\n"
          "Watching your folder and MetaTrader 5. Press Ctrl+C to stop.\n");
  EXPECT_EQ(readFile(home_ / "opened.txt").value_or(""), service_.address() + "/?app=1\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(StartTest, AFailedSignInStopsTheStartAndADoubleClickWaitsForEnter) {
  env_["VELMORA_CHARTS_URL"] = "http://127.0.0.1:9";
  auto clicked = run({});
  EXPECT_EQ(clicked.status, 1);
  EXPECT_TRUE(clicked.out.starts_with(std::string("Velmora Charts for Windows ") + kVersion + "\n\n"))
      << clicked.out;
  // This line is printed after the sign-in, so its absence shows that the start went no further.
  EXPECT_EQ(clicked.out.find("Keep this window open"), std::string::npos);
  EXPECT_NE(clicked.err.find("\nProblem: couldn't reach Velmora Charts ("), std::string::npos) << clicked.err;
  EXPECT_TRUE(clicked.err.ends_with("\nPress Enter to close this window.")) << clicked.err;

  // The same command given by its word: it fails alike, but with an argument present it doesn't
  // wait for Enter.
  auto typed = run({"start"});
  EXPECT_EQ(typed.status, 1);
  EXPECT_FALSE(typed.err.ends_with("Press Enter to close this window."));
}

}  // namespace
}  // namespace vc
