// The choice of the app window's browser among the Windows install folders.
#include "core/window.h"

#include <gtest/gtest.h>

#include "platform/desktop.h"
#include "platform/known_folders.h"
#include "testing/run_program.h"

namespace vc {
namespace {

// Points the three install folders at places below a temporary folder that start out without a
// browser, so that browsers really installed on the machine don't change the result.
class WindowsBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"}) {
      saved_.emplace_back(name, envVar(name));
      setenv(name, (temp_.path() + "\\" + name).c_str(), 1);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  // Puts a two-byte file where the browser's program would be and returns its path in the form
  // appBrowser() should report. The file is only looked for, not run.
  std::string install(const char* variable, const char* below) {
    std::string path = envVar(variable) + "\\" + below;
    EXPECT_TRUE(makeDirs(fs::path(path).parent_path()));
    EXPECT_TRUE(writeFileAtomic(path, "MZ"));
    return path;
  }
  testing::TempDir temp_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

constexpr const char* kEdge = "Microsoft\\Edge\\Application\\msedge.exe";
constexpr const char* kChrome = "Google\\Chrome\\Application\\chrome.exe";

TEST_F(WindowsBrowserTest, EdgeUnderProgramFilesX86First) {
  EXPECT_EQ(appBrowser(), "");
  std::string chrome = install("LOCALAPPDATA", kChrome);
  EXPECT_EQ(appBrowser(), chrome);
  install("ProgramFiles", kEdge);
  // Installed last, yet chosen over both the other Edge and the Chrome: the place decides, not the
  // order of installing.
  std::string edge = install("ProgramFiles(x86)", kEdge);
  EXPECT_EQ(appBrowser(), edge);
}

TEST_F(WindowsBrowserTest, ChromeAfterEveryEdge) {
  std::string chrome = install("ProgramFiles", kChrome);
  install("ProgramFiles(x86)", kChrome);
  // Of two Chromes the one under ProgramFiles wins, the reverse of the order for Edge.
  EXPECT_EQ(appBrowser(), chrome);
  // Even an Edge in the user's own folder comes before a Chrome under ProgramFiles.
  std::string edge = install("LOCALAPPDATA", kEdge);
  EXPECT_EQ(appBrowser(), edge);
}

// A browser of that name in the current folder is never taken for an installed one.
TEST_F(WindowsBrowserTest, UnsetFolderIsPassedOver) {
  setenv("ProgramFiles(x86)", "", 1);
  // Edge and Chrome under each of the two folders still set make four; the unset folder adds none.
  EXPECT_EQ(appBrowserCandidates().size(), 4u);
  std::string edge = install("ProgramFiles", kEdge);
  EXPECT_EQ(appBrowser(), edge);
}

TEST(WindowsOpenPath, EmptyFolderStartsNothing) {
  auto opened = openPath("");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "no folder");
}

}  // namespace
}  // namespace vc
