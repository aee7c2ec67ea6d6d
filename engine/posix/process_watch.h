// Test helpers for watching processes by id on Linux.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "platform/fs.h"
#include "time/clock.h"

namespace vc {

// True while the process exists and is not a zombie waiting to be reaped.
inline bool processAlive(int pid) {
  auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  auto close = stat->rfind(')');
  return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] != 'Z';
}

// Waits up to `limit` for the condition; true when it came.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto deadline = SteadyClock::now() + limit;
  while (SteadyClock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

}  // namespace vc
