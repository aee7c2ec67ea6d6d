// The executable's exit statuses and texts, run as a real subprocess.
#include <gtest/gtest.h>

#include "app/help.h"
#include "testing/run_program.h"

namespace vc {
namespace {

using testing::isolatedEnv;
using testing::runProgram;

class ExecutableTest : public ::testing::Test {
 protected:
  testing::ProgramRun run(const std::vector<std::string>& args, const std::string& input = "") {
    testing::ProgramOptions options;
    options.env = isolatedEnv(temp_.path());
    options.input = input;
    return runProgram(testing::executable(), args, options);
  }
  testing::TempDir temp_;
};

TEST_F(ExecutableTest, Version) {
  auto r = run({"version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Velmora Charts for Windows 1.66.0+9266861\n");
  EXPECT_EQ(run({"--VERSION"}).out, r.out);
}

TEST_F(ExecutableTest, HelpIsCaseInsensitiveAndExact) {
  for (const char* word : {"help", "HELP", "-h", "/?", "--help"}) {
    auto r = run({word});
    EXPECT_EQ(r.status, 0) << word;
    EXPECT_EQ(r.out, helpText()) << word;
  }
}

TEST_F(ExecutableTest, UnknownWordFails) {
  auto r = run({"nonsense"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "\nProblem: I don't know \"nonsense\". Run velmora-charts help for the list\n");
}

TEST_F(ExecutableTest, FlagBeforeTheWordIsTheWord) {
  auto r = run({"--zone", "help"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\nProblem: I don't know \"--zone\". Run velmora-charts help for the list\n");
}

TEST_F(ExecutableTest, ServerAddressIsCheckedBeforeAnyCommand) {
  auto refused = run({"version", "--server", "http://192.168.1.5"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "\nProblem: the server address \"http://192.168.1.5\" isn't an https:// address\n");
  auto local = run({"version", "--server", "http://127.0.0.1:8080"});
  EXPECT_EQ(local.status, 0);
}

TEST_F(ExecutableTest, OnlyANoArgumentStartPausesAfterFailing) {
  auto bare = run({"--server", "http://192.168.1.5"});
  EXPECT_EQ(bare.status, 1);
  EXPECT_FALSE(bare.err.ends_with("Press Enter to close this window."));

  testing::ProgramOptions options;
  options.env = isolatedEnv(temp_.path());
  options.env["VELMORA_CHARTS_URL"] = "http://192.168.1.5";
  auto clicked = runProgram(testing::executable(), {}, options);
  EXPECT_EQ(clicked.status, 1);
  EXPECT_TRUE(clicked.err.ends_with("\nPress Enter to close this window.")) << clicked.err;
}

}  // namespace
}  // namespace vc
