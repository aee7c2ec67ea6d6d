// The executable's exit statuses and texts, run as a real subprocess.
#include "app/run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/endpoints.h"
#include "platform/fs.h"
#include "testing/run_program.h"

namespace vc {
namespace {

using testing::isolatedEnv;
using testing::runProgram;

// Each test gets a new fixture, and with it a temporary folder of its own that the executable's
// environment is built on. Tests that change a variable such as PATH fill in the options
// themselves instead of calling run.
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

// The browser and the file manager speak on their standard output and error (Chromium's
// warnings, xdg-open's complaints): none of it reaches the program's console.
TEST_F(ExecutableTest, OpenedProgramsSayNothingInTheConsole) {
  fs::path bin = temp_ / "bin";
  fs::create_directories(bin);
  for (const char* name : {"chromium", "xdg-open"}) {
    // Each script writes to both streams and only then touches its ".ran" file, so the marker
    // shows that the noise was made. touch needs its full path because PATH holds nothing but this
    // folder; echo is built into the shell.
    std::ofstream(bin / name) << "#!/bin/sh\necho \"noise from " << name << "\"\necho \"warning from " << name
                              << "\" >&2\n/usr/bin/touch \"$0.ran\"\n";
    fs::permissions(bin / name, fs::perms::owner_all);
  }
  testing::ProgramOptions options;
  options.env = isolatedEnv(temp_.path());
  options.env["PATH"] = bin.string();
  auto opened = runProgram(testing::executable(), {"open"}, options);
  auto folder = runProgram(testing::executable(), {"folder"}, options);
  EXPECT_EQ(opened.status, 0) << opened.err;
  EXPECT_EQ(folder.status, 0) << folder.err;
  for (const char* name : {"chromium.ran", "xdg-open.ran"}) {
    // The command may end before the program it opened does, so the marker is polled for, up to
    // 500 × 10 ms = 5 seconds.
    for (int i = 0; i < 500 && !fileExists(bin / name); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fileExists(bin / name)) << name;
  }
  EXPECT_EQ(opened.out, "Opening Velmora Charts…\n");
  EXPECT_EQ(folder.out, "Opening " + (temp_ / "velmora") + "…\n");
  // "from " stands in both lines of the scripts and in neither of the expected messages.
  for (const auto& text : {opened.out, opened.err, folder.out, folder.err})
    EXPECT_EQ(text.find("from "), std::string::npos) << text;
}

// Without a file manager to open it, the folder is named for the user to open.
TEST_F(ExecutableTest, FolderSaysWhereItIsWhenNothingOpensIt) {
  fs::path bin = temp_ / "empty-bin";
  fs::create_directories(bin);
  testing::ProgramOptions options;
  options.env = isolatedEnv(temp_.path());
  // An empty folder as the whole PATH leaves no opener to be found by name.
  options.env["PATH"] = bin.string();
  auto folder = runProgram(testing::executable(), {"folder"}, options);
  std::string data = (temp_ / "velmora");
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.out, "Opening " + data + "…\n");
  // The reason inside the brackets is left unchecked; only the text around it is fixed.
  EXPECT_NE(folder.err.find("Problem: couldn't open it ("), std::string::npos) << folder.err;
  EXPECT_NE(folder.err.find("). Open " + data + " in your file manager\n"), std::string::npos) << folder.err;
}

TEST_F(ExecutableTest, Version) {
  auto r = run({"version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("Velmora Charts for Windows ") + kVersion + "\n");
  // Covers two things at once: the row's second word and the lowering of what was typed.
  EXPECT_EQ(run({"--VERSION"}).out, r.out);
}

TEST_F(ExecutableTest, HelpIsCaseInsensitiveAndExact) {
  for (const char* word : {"help", "HELP", "-h", "/?", "--help"}) {
    auto r = run({word});
    EXPECT_EQ(r.status, 0) << word;
    // The expected text is built in the test's own process from the same table, so what is checked
    // is that the executable prints all of it and nothing more.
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
  // "help" is only an argument here, so no help is printed.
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
  // "--server" is itself the command word here, so the run fails on the lookup. It doesn't pause,
  // because there were arguments.
  auto bare = run({"--server", "http://192.168.1.5"});
  EXPECT_EQ(bare.status, 1);
  EXPECT_FALSE(bare.err.ends_with("Press Enter to close this window."));

  testing::ProgramOptions options;
  options.env = isolatedEnv(temp_.path());
  // The bad address comes through the environment, which leaves the argument list empty as in a
  // double-click.
  options.env["VELMORA_CHARTS_URL"] = "http://192.168.1.5";
  auto clicked = runProgram(testing::executable(), {}, options);
  EXPECT_EQ(clicked.status, 1);
  EXPECT_TRUE(clicked.err.ends_with("\nPress Enter to close this window.")) << clicked.err;
}

}  // namespace
}  // namespace vc
