// The engine's on and off switch, its whole console output compared in-process.
#include "engine/command.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/program_name.h"
#include "testing/engine_test_env.h"
#include "testing/run_program.h"

namespace vc {
namespace {

// The switch is stored as a file: "off" creates it and "on" removes it, so each command is checked
// on disk as well as in its words.
TEST(EngineSwitch, SaysEachStateInOneSentence) {
  testing::TempDir home;
  Env env = engineTestEnv(home.path());
  std::ostringstream out, err;
  env.console = std::make_shared<Console>(out, err);

  ASSERT_TRUE(engineCmd(env, {"off"}));
  EXPECT_TRUE(fs::exists(env.engineOffFile()));
  ASSERT_TRUE(engineCmd(env, {"on"}));
  EXPECT_FALSE(fs::exists(env.engineOffFile()));
  // Both sentences are compared whole and in order, so an extra line fails too.
  EXPECT_EQ(out.str(),
            "Free data from your PC: off. Your charts use Velmora Charts' own data sources.\n"
            "Free data from your PC: on. It starts with " VC_PROGRAM ".\n");
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace vc
