/*
 * Tests the choice and start of a browser with fake programs, and the prompt with string streams.
 * The browser fixture replaces PATH with a temporary folder, so that the search finds the scripts
 * a test puts there and no installed browser.
 */
#include "core/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/console.h"
#include "testing/run_program.h"

namespace vc {
namespace {

// The owner's execute permission lets the file pass as a program; the script itself does nothing.
void makeExecutable(const fs::path& path) {
  std::ofstream(path) << "#!/bin/sh\n";
  fs::permissions(path, fs::perms::owner_all);
}

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedPath_ = getenv("PATH") ? getenv("PATH") : "";
    ::setenv("PATH", temp_.path().c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", savedPath_.c_str(), 1); }
  testing::TempDir temp_;
  std::string savedPath_;
};

// Browsers are added from the least to the most preferred, so each new one must win over those
// already there.
TEST_F(BrowserTest, EdgeBeforeChromeBeforeChromium) {
  EXPECT_EQ(appBrowser(), "");
  makeExecutable(temp_ / "chromium");
  EXPECT_EQ(appBrowser(), temp_ / "chromium");
  makeExecutable(temp_ / "google-chrome");
  EXPECT_EQ(appBrowser(), temp_ / "google-chrome");
  makeExecutable(temp_ / "microsoft-edge");
  EXPECT_EQ(appBrowser(), temp_ / "microsoft-edge");
}

TEST_F(BrowserTest, AppWindowGetsItsFiveArguments) {
  fs::path log = temp_ / "args.txt";
  // The fake browser writes its arguments to the log, one on a line. It works with the reduced
  // PATH because /bin/sh is an absolute path and echo is built into the shell.
  std::ofstream(temp_ / "chromium") << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << log.string()
                                    << "'\n";
  fs::permissions(temp_ / "chromium", fs::perms::owner_all);
  ASSERT_TRUE(openWindow("http://127.0.0.1:9/?app=1", "/profile/window"));
  std::string seen;
  // The browser runs detached, so the log may come late or half written: wait for five line ends,
  // for about 4 seconds (200 times 20 ms) at most.
  for (int i = 0; i < 200 && std::count(seen.begin(), seen.end(), '\n') < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    seen = readFile(log).value_or("");
  }
  EXPECT_EQ(seen,
            "--app=http://127.0.0.1:9/?app=1\n--user-data-dir=/profile/window\n--no-first-run\n"
            "--no-default-browser-check\n--window-size=1440,900\n");
}

TEST(OpenPath, EmptyFolderStartsNothing) {
  auto opened = openPath("");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "no folder");
}

TEST(Prompt, ReturnsTheTrimmedLine) {
  std::istringstream in("  12345678 \nnext\n");
  std::ostringstream out;
  Console console(out, out);
  EXPECT_EQ(prompt(console, in, "Account: "), "12345678");
  EXPECT_EQ(prompt(console, in, "Server: "), "next");
  // The input is used up by now, and its end reads as an empty answer.
  EXPECT_EQ(prompt(console, in, "More: "), "");
  EXPECT_EQ(out.str(), "Account: Server: More: ");  // on the run's console
}

}  // namespace
}  // namespace vc
