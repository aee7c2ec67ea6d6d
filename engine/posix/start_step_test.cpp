/*
 * Covers two ways in which startEngineStep ends without an engine. Switched off, it prints nothing
 * and unpacks nothing; a failed start prints its cause and also returns an empty result, so the
 * caller can go on without the engine.
 */
#include <gtest/gtest.h>

#include "engine/command.h"
#include "testing/engine_test_env.h"
#include "testing/run_program.h"

namespace vc {
namespace {

class StartStep : public ::testing::Test {
 protected:
  testing::TempDir home_;
  Env env_ = engineTestEnv(home_.path());
};

TEST_F(StartStep, SaysNothingWhenTheEngineIsSwitchedOff) {
  ASSERT_TRUE(writeFileAtomic(env_.engineOffFile(), "off\n"));
  ::testing::internal::CaptureStdout();
  auto engine = startEngineStep(env_);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(engine);
  EXPECT_FALSE(fs::exists(env_.engineDir()));
}

TEST_F(StartStep, ReportsAnEngineThatCannotStartAndGoesOn) {
  // The path doesn't exist, so the failure comes from launching node.
  env_.node = "/nonexistent/node";
  ::testing::internal::CaptureStdout();
  auto engine = startEngineStep(env_);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Starting free data from your PC…\n"
            "  Not available: couldn't start the data engine: exec: /nonexistent/node: executable file not "
            "found\n");
  EXPECT_FALSE(engine);
}

}  // namespace
}  // namespace vc
