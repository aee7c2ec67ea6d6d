// Child processes as the data engine uses them: both outputs piped, killed from another
// thread while one waits, and ended with the program even when started from a short-lived
// thread.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/fs.h"
#include "platform/process.h"

namespace vc {
namespace {

std::string readAll(Process& child, bool errors) {
  std::string all;
  for (;;) {
    std::string piece = errors ? child.readStderr() : child.readStdout();
    if (piece.empty()) return all;
    all += piece;
  }
}

TEST(ChildProcess, PipesStandardOutputAndErrorApart) {
  ProcessSpec spec{"/bin/sh", {"-c", "echo out; echo err >&2"}};
  spec.pipeStdout = true;
  spec.pipeStderr = true;
  auto child = startProcess(spec);
  ASSERT_TRUE(child) << child.error().message;
  auto errors = std::async(std::launch::async, [&] { return readAll(**child, true); });
  EXPECT_EQ(readAll(**child, false), "out\n");
  EXPECT_EQ(errors.get(), "err\n");
  EXPECT_EQ((*child)->wait(), 0);
}

TEST(ChildProcess, KillFromAnotherThreadEndsAWait) {
  auto child = startProcess(ProcessSpec{"/bin/sleep", {"600"}});
  ASSERT_TRUE(child);
  auto status = std::async(std::launch::async, [&] { return (*child)->wait(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  (*child)->kill();
  EXPECT_EQ(status.get(), 128 + 9);
  (*child)->kill();  // after the end: no signal goes anywhere
  EXPECT_FALSE((*child)->running());
}

TEST(ChildProcess, EndingWithTheParentSurvivesTheStartingThread) {
  ProcessSpec spec{"/bin/sleep", {"600"}};
  spec.endWithParent = true;
  std::unique_ptr<Process> child;
  std::thread([&] {
    auto started = startProcess(spec);
    if (started) child = std::move(*started);
  }).join();
  ASSERT_TRUE(child);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(child->running()) << "the child ended with the thread that started it";
  child->kill();
  child->wait();
}

}  // namespace
}  // namespace vc
