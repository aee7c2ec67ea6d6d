// Killing a program at random moments, to show that what it writes survives any of them.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vc::testing {

struct KillLoop {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // on top of the test's own environment
  std::chrono::milliseconds longest{500};  // kills come at a random time below this
  int runs = 10;
  unsigned seed = 1;  // the moments are a function of it, so that a failure can be repeated
};

// Runs the real executable `loop.runs` times, each killed with SIGKILL after a random time (or
// ended on its own before that), and calls `check` after each run with its number. The number
// of runs that were killed before they ended.
int killAtRandomMoments(const KillLoop& loop, const std::function<void(int run)>& check);

}  // namespace vc::testing
