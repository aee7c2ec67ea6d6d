// A download source wired to a fake market for tests: the pauses are recorded, not slept,
// and its clock moves only by the pauses and by what a test adds (a slow answer).
#pragma once

#include <atomic>
#include <chrono>
#include <sstream>
#include <vector>

#include "download/source.h"
#include "platform/signals.h"

namespace vc::testing {

struct TestSource {
  std::shared_ptr<HttpClient> http = newHttpClient(std::chrono::seconds(20));
  std::ostringstream out;
  Progress progress{out, Output::Plain, 0, 1, Paging::Forward};
  std::vector<std::chrono::milliseconds> pauses;
  std::atomic<std::int64_t> nowMs{0};
  std::int64_t unixNow = 1767268800;  // 2026-01-01 12:00 UTC, moved by nothing
  Source source{
      *http, progress,
      [this](std::chrono::milliseconds wait) {
        pauses.push_back(wait);
        nowMs += wait.count();
        return stopRequested();
      },
      [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs.load())); },
      [this] { return unixNow; }};

  TestSource() { clearStopRequest(); }
  ~TestSource() { clearStopRequest(); }
};

inline constexpr std::int64_t kJan1st2024 = 1704067200;

}  // namespace vc::testing
