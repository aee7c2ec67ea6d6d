// What every download source needs from outside: the HTTP client, the progress line and
// a way to pause, all handed in so that tests can replace them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "download/progress.h"
#include "platform/error.h"
#include "platform/http.h"
#include "time/clock.h"

namespace vc {

// Waits for the duration; true when a stop was requested meanwhile.
using Pause = std::function<bool(std::chrono::milliseconds)>;

struct Source {
  HttpClient& http;
  Progress& progress;
  Pause pause;
  std::function<SteadyClock::time_point()> clock = SteadyClock::now;
  std::function<std::int64_t()> unixNow = systemUnixNow;  // for the time a ban ends

  static std::int64_t systemUnixNow();
};

// Waits until `spacing` has passed since the previous request began, so that the server's
// answer time counts towards the spacing instead of adding to it; true when a stop was
// requested meanwhile.
bool pauseSince(const Source& source, SteadyClock::time_point requestBegan,
                std::chrono::milliseconds spacing);

// The error of a download ended by Ctrl+C.
inline constexpr char kStoppedMessage[] = "the download was stopped, so nothing was saved";

// True (and the download should end with kStoppedMessage) once the user asked to stop.
bool downloadStopped();

}  // namespace vc
