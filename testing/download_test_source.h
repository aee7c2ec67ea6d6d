// A download source wired to a fake market for tests: the pauses are recorded, not slept.
#pragma once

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
  Source source{*http, progress, [this](std::chrono::milliseconds wait) {
                  pauses.push_back(wait);
                  return stopRequested();
                }};

  TestSource() { clearStopRequest(); }
  ~TestSource() { clearStopRequest(); }
};

inline constexpr std::int64_t kJan1st2024 = 1704067200;

}  // namespace vc::testing
