/*
 * Lets four threads print through one Console at once and checks that no line is cut or lost.
 */
#include "core/console_output.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vc {
namespace {

TEST(ConsoleOutput, LinesFromManyThreadsStayWhole) {
  std::ostringstream out, err;
  Console console(out, err,
                  [] { return std::chrono::system_clock::time_point{std::chrono::seconds(1700000000)}; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Each thread repeats its own letter, so a mixed line would contain a second one.
      for (int i = 0; i < 200; ++i) console.line(std::string(40, static_cast<char>('a' + t)));
    });
  for (auto& thread : threads) thread.join();
  std::istringstream lines(out.str());
  std::string line;
  int count = 0;
  for (; std::getline(lines, line); ++count) EXPECT_EQ(line, std::string(40, line[0]));
  // 4 threads times 200 lines.
  EXPECT_EQ(count, 800);
  EXPECT_EQ(console.now(), std::chrono::system_clock::time_point{std::chrono::seconds(1700000000)});
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace vc
