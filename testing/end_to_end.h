// The end-to-end tests' one fixture: the real executable run in an isolated home, against
// the development service on a port of its own, signed in to it by the device sign-in.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "devservice/devservice.h"
#include "platform/fs.h"
#include "testing/dev_token.h"
#include "testing/run_program.h"

namespace vc::testing {

class EndToEndTest : public ::testing::Test {
 protected:
  // The service started, and `env` the isolated home's, with the service's address and token.
  void SetUp() override {
    ASSERT_TRUE(service.start());
    env = signedInEnv(home.path(), service.port());
    ASSERT_FALSE(env["VELMORA_CHARTS_TOKEN"].empty());
  }

  // The executable with `env` and `extra` over it, `input` on its standard input.
  ProgramRun run(const std::vector<std::string>& args, const std::string& input = "",
                 const std::map<std::string, std::string>& extra = {}) const {
    ProgramOptions options;
    options.env = env;
    for (const auto& [name, value] : extra) options.env[name] = value;
    options.input = input;
    options.timeoutSeconds = 60;
    return runProgram(executable(), args, options);
  }

  TempDir home, serviceState;
  dev::DevService service{{.stateDir = serviceState.path(), .port = 0, .autoApprove = true}};
  std::map<std::string, std::string> env;
};

}  // namespace vc::testing
