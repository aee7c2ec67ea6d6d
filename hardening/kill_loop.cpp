#include "hardening/kill_loop.h"

#include <random>
#include <thread>

#include "testing/run_program.h"
#include "testing/sync_background.h"

namespace vc::testing {

int killAtRandomMoments(const KillLoop& loop, const std::function<void(int run)>& check) {
  std::mt19937 random(loop.seed);
  std::uniform_int_distribution<long> delay(0, loop.longest.count());
  int killed = 0;
  for (int run = 0; run < loop.runs; ++run) {
    {
      BackgroundProgram program(executable(), loop.args, loop.env);
      std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
      // wait(0) reaps a program that ended; the destructor kills one that still runs.
      if (program.wait(0) < 0) ++killed;
    }
    check(run);
  }
  return killed;
}

}  // namespace vc::testing
