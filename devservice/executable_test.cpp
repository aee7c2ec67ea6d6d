// The velmora-devservice program as the demo starts it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>

#include "platform/fs.h"
#include "platform/process.h"
#include "testing/run_program.h"

namespace vc::dev {
namespace {

// Port 0 avoids clashes with a service that runs already; the real port is read from the line the
// program prints. The match includes the note on approvals, which shows that --auto-approve was
// understood.
TEST(DevServiceProgram, ServesWhereItSaysAndRefusesABadPort) {
  testing::TempDir dir;
  auto started = startProcess({.program = std::string(VC_BINARY_DIR) + "/velmora-devservice",
                               .args = {"--port", "0", "--state", dir / "state", "--auto-approve"},
                               .pipeStdout = true,
                               .endWithParent = true});
  ASSERT_TRUE(started) << started.error().message;
  auto& service = **started;
  std::string line = service.readStdout();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(line, m, std::regex("on http://127\\.0\\.0\\.1:(\\d+) \\(approves every")))
      << line;

  httplib::Client client("127.0.0.1", std::stoi(m[1]));
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(client.Post("/auth/device/start", "{}", "application/json")->status, 200);
  // Killing leaves no chance to save on the way out, so devices.json must have been written by the
  // time the sign-in call was answered.
  service.kill();
  service.wait();
  EXPECT_TRUE(fileExists(dir / "state/devices.json"));

  // "http" isn't a number, so the program ends with its usage text before it starts a service.
  auto refused = testing::runProgram(std::string(VC_BINARY_DIR) + "/velmora-devservice", {"--port", "http"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("usage: velmora-devservice"), std::string::npos);
}

}  // namespace
}  // namespace vc::dev
