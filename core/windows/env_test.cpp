// The environment's folder rules with real Windows paths.
#include "core/env.h"

#include <gtest/gtest.h>

#include "platform/known_folders.h"
#include "testing/run_program.h"

namespace vc {
namespace {

// Environment variables belong to the whole process, so the fixture points them below a temporary
// folder for one test and puts the former values back afterwards.
class WindowsEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old values must be read before the first setenv below, or TearDown would restore the
    // test's own values.
    for (const char* name : {"VELMORA_CHARTS_HOME", "VELMORA_CHARTS_URL", "VELMORA_MT5_DIR", "APPDATA",
                             "USERPROFILE", "SystemDrive"})
      saved_.emplace_back(name, envVar(name));
    // The bytes C3 A9 are "é" in UTF-8, so the folders built on this name also test a path outside
    // ASCII. The folder isn't made here; tests that need it call makeDirs.
    home_ = temp_.path() + "\\Jos\xC3\xA9";
    setenv("APPDATA", (home_ + "\\AppData\\Roaming").c_str(), 1);
    setenv("USERPROFILE", home_.c_str(), 1);
    unsetenv("VELMORA_CHARTS_URL");
    unsetenv("VELMORA_MT5_DIR");
    unsetenv("VELMORA_CHARTS_HOME");
    // The test program runs from the build folder on another drive than C:.
    setenv("SystemDrive", executablePath()->substr(0, 2).c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  testing::TempDir temp_;
  std::string home_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(WindowsEnvTest, PerUserFolders) {
  // An existing Documents folder draws the data folder into it; the next test leaves it out and
  // gets the profile folder itself.
  ASSERT_TRUE(makeDirs(home_ + "\\Documents"));
  auto env = newEnv("");
  ASSERT_TRUE(env) << env.error().message;
  EXPECT_EQ(env->configDir.string(), home_ + "\\AppData\\Roaming\\VelmoraCharts");
  EXPECT_EQ(env->dataDir.string(), home_ + "\\Documents\\Velmora Charts");
  EXPECT_EQ(env->mt5Dir.string(),
            home_ + "\\AppData\\Roaming\\MetaQuotes\\Terminal\\Common\\Files\\VelmoraCharts");
  EXPECT_EQ(env->secretFile().string(), home_ + "\\AppData\\Roaming\\VelmoraCharts\\signin.dat");
  EXPECT_TRUE(dirExists(env->configDir));
  EXPECT_TRUE(dirExists(env->dataDir));
  // newEnv makes the settings and data folders, but only names the MT5 one.
  EXPECT_FALSE(dirExists(env->mt5Dir));
}

TEST_F(WindowsEnvTest, ProfileWithoutDocumentsAndNoAppData) {
  ASSERT_TRUE(makeDirs(home_));
  auto env = newEnv("");
  ASSERT_TRUE(env) << env.error().message;
  EXPECT_EQ(env->dataDir.string(), home_ + "\\Velmora Charts");
  // With no home variable set, nothing can stand in for the missing AppData folder.
  setenv("APPDATA", "", 1);
  EXPECT_EQ(newEnv("").error().message, "%AppData% is not defined");
}

TEST_F(WindowsEnvTest, HomeVariableAndTheLinkFolderVariable) {
  setenv("VELMORA_CHARTS_HOME", (home_ + "\\portable").c_str(), 1);
  // This folder is taken as it stands, while the other two follow the home variable.
  setenv("VELMORA_MT5_DIR", "D:\\Link", 1);
  auto env = newEnv("");
  ASSERT_TRUE(env) << env.error().message;
  EXPECT_EQ(env->configDir.string(), home_ + "\\portable\\settings");
  EXPECT_EQ(env->dataDir.string(), home_ + "\\portable");
  EXPECT_EQ(env->mt5Dir.string(), "D:\\Link");
}

TEST_F(WindowsEnvTest, PortableCopyOnAnotherDrive) {
  std::string exe = *executablePath();
  EXPECT_EQ(portableHome(), "");
  // Whichever drive the program runs from, the system drive must now be a different one: D: for a
  // program on C:, otherwise C:.
  setenv("SystemDrive", exe.starts_with("C:") ? "D:" : "C:", 1);
  EXPECT_EQ(portableHome(), exe.substr(0, exe.find_last_of('\\')) + "\\Velmora Charts");
}

TEST_F(WindowsEnvTest, FileWhereTheDataFolderShouldBe) {
  setenv("VELMORA_CHARTS_HOME", (home_ + "\\home").c_str(), 1);
  ASSERT_TRUE(makeDirs(home_));
  // A plain file takes the name "home", so the folder "home\settings" can't be made below it.
  ASSERT_TRUE(writeFileAtomic(home_ + "\\home", "a file"));
  auto env = newEnv("");
  ASSERT_FALSE(env);
  EXPECT_TRUE(env.error().message.starts_with("can't make the folder " + home_ + "\\home\\settings: "))
      << env.error().message;
}

}  // namespace
}  // namespace vc
