/*
 * Tests newEnv against real environment variables and a temporary folder. The fixture saves the
 * variables, points HOME into the folder and clears those that would steer the result; a test then
 * sets what it needs, calls newEnv and checks the fields and the folders on disk. The environment
 * belongs to the whole process, so the old values are put back after the test.
 */
#include "core/env.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/run_program.h"

namespace vc {
namespace {

// Variables changed by a test must be in the list in SetUp, or their values leak into later tests
// of the same process.
class NewEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"VELMORA_CHARTS_HOME", "VELMORA_CHARTS_URL", "VELMORA_MT5_DIR", "HOME", "XDG_CONFIG_HOME",
          "WINEPREFIX", "USER", "VELMORA_CHARTS_TOKEN", "VELMORA_CHARTS_SYNC_ONCE", "VELMORA_CHARTS_POLL",
          "VELMORA_NODE", "VELMORA_MT5_TERMINALS", "VELMORA_MT5_EXE"})
      saved_.emplace_back(name, getenv(name) ? getenv(name) : "");
    // Default folders are derived from HOME, so this keeps the tests out of the real home folder.
    setenv("HOME", temp_.path().c_str(), 1);
    setenv("USER", "trader", 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("WINEPREFIX");
    unsetenv("VELMORA_CHARTS_URL");
    unsetenv("VELMORA_MT5_DIR");
    unsetenv("VELMORA_CHARTS_HOME");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      // An unset variable was saved as an empty text, so empty means unset here; one that was set
      // but empty also ends up unset.
      if (value.empty())
        unsetenv(name.c_str());
      else
        setenv(name.c_str(), value.c_str(), 1);
    }
  }
  testing::TempDir temp_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

// A server text of blanks counts as none given, and with the variable cleared the address comes
// from the build's endpoints.
TEST_F(NewEnvTest, HomeVariableHoldsEverything) {
  setenv("VELMORA_CHARTS_HOME", (temp_ / "home").c_str(), 1);
  auto env = newEnv("  ");
  ASSERT_TRUE(env) << env.error().message;
  EXPECT_EQ(env->configDir, fs::path(temp_ / "home") / "settings");
  EXPECT_EQ(env->dataDir, fs::path(temp_ / "home"));
  EXPECT_TRUE(dirExists(env->configDir));
  EXPECT_EQ(env->server, Endpoints::fromBuild().service);
}

TEST_F(NewEnvTest, PerUserFoldersAndTheWineLinkFolder) {
  fs::create_directories(temp_ / "Documents");
  auto env = newEnv("");
  ASSERT_TRUE(env) << env.error().message;
  EXPECT_EQ(env->configDir, fs::path(temp_ / ".config") / "VelmoraCharts");
  EXPECT_EQ(env->dataDir, fs::path(temp_ / "Documents") / "Velmora Charts");
  // With WINEPREFIX cleared the path starts at .wine under HOME, and USER gives the folder name
  // below users.
  EXPECT_EQ(env->mt5Dir.string(),
            temp_.path() +
                "/.wine/drive_c/users/trader/AppData/Roaming/MetaQuotes/Terminal/Common/Files/VelmoraCharts");
  // newEnv works out this path but doesn't create the folder, unlike configDir.
  EXPECT_FALSE(dirExists(env->mt5Dir));
}

TEST_F(NewEnvTest, ServerFlagThenVariableThenDefault) {
  setenv("VELMORA_CHARTS_HOME", (temp_ / "home").c_str(), 1);
  setenv("VELMORA_CHARTS_URL", "http://127.0.0.1:9", 1);
  // A blank argument lets the variable decide; on the next line the argument wins although the
  // variable is still set, and its path is cut off.
  EXPECT_EQ(newEnv(" ")->server, "http://127.0.0.1:9");
  EXPECT_EQ(newEnv("https://other.example/x")->server, "https://other.example");
}

// The program's own variables are read here once; the code below reads the fields.
TEST_F(NewEnvTest, ProgramVariablesBecomeFields) {
  setenv("VELMORA_CHARTS_HOME", (temp_ / "home").c_str(), 1);
  // SetUp saves these six but leaves them set, so values from the developer's shell would break
  // the checks for unset fields.
  for (const char* name : {"VELMORA_CHARTS_TOKEN", "VELMORA_CHARTS_SYNC_ONCE", "VELMORA_CHARTS_POLL",
                           "VELMORA_NODE", "VELMORA_MT5_TERMINALS", "VELMORA_MT5_EXE"})
    unsetenv(name);
  auto unset = newEnv("");
  ASSERT_TRUE(unset) << unset.error().message;
  EXPECT_EQ(unset->token, "");
  EXPECT_FALSE(unset->syncOnce);
  EXPECT_FALSE(unset->pollFolders);
  EXPECT_EQ(unset->node, "");
  EXPECT_EQ(unset->terminalsDir, "");
  EXPECT_EQ(unset->mt5Exe, "");

  setenv("VELMORA_CHARTS_TOKEN", "from-env", 1);
  // The two switches get different texts, "1" and "yes", and both read as true.
  setenv("VELMORA_CHARTS_SYNC_ONCE", "1", 1);
  setenv("VELMORA_CHARTS_POLL", "yes", 1);
  setenv("VELMORA_NODE", "/opt/node/bin/node", 1);
  setenv("VELMORA_MT5_TERMINALS", "/mt/Terminal", 1);
  setenv("VELMORA_MT5_EXE", "/mt/terminal64.exe", 1);
  auto set = newEnv("");
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ(set->token, "from-env");
  EXPECT_TRUE(set->syncOnce);
  EXPECT_TRUE(set->pollFolders);
  EXPECT_EQ(set->node, "/opt/node/bin/node");
  EXPECT_EQ(set->terminalsDir, "/mt/Terminal");
  EXPECT_EQ(set->mt5Exe, "/mt/terminal64.exe");

  setenv("VELMORA_CHARTS_SYNC_ONCE", "", 1);  // set but empty counts as not set
  setenv("VELMORA_CHARTS_POLL", "", 1);
  auto empty = newEnv("");
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_FALSE(empty->syncOnce);
  EXPECT_FALSE(empty->pollFolders);
}

TEST_F(NewEnvTest, FileWhereTheDataFolderShouldBe) {
  std::string home = temp_ / "home";
  setenv("VELMORA_CHARTS_HOME", home.c_str(), 1);
  // A plain file now stands where the home folder belongs, so the settings folder below it can't
  // be made.
  std::ofstream(home) << "a file";
  auto env = newEnv("");
  ASSERT_FALSE(env);
  // Just the start is compared, because the rest of the message is the reason for the failure.
  EXPECT_TRUE(env.error().message.starts_with("can't make the folder " + home + "/settings: "))
      << env.error().message;
}

TEST_F(NewEnvTest, RefusedServerCreatesNothing) {
  setenv("VELMORA_CHARTS_HOME", (temp_ / "home").c_str(), 1);
  EXPECT_FALSE(newEnv("http://192.168.1.5"));
  // The address has to be checked before the folders are made, or a refused start would leave an
  // empty home behind.
  EXPECT_FALSE(fs::exists(temp_ / "home"));
}

}  // namespace
}  // namespace vc
