// What every download source needs from outside: the HTTP client, the progress line and
// a way to pause, all handed in so that tests can replace them.
#pragma once

#include <chrono>
#include <functional>

#include "download/progress.h"
#include "platform/error.h"
#include "platform/http.h"

namespace vc {

// Waits for the duration; true when a stop was requested meanwhile.
using Pause = std::function<bool(std::chrono::milliseconds)>;

struct Source {
  HttpClient& http;
  Progress& progress;
  Pause pause;
};

// The error of a download ended by Ctrl+C.
inline constexpr char kStoppedMessage[] = "the download was stopped, so nothing was saved";

// True (and the download should end with kStoppedMessage) once the user asked to stop.
bool downloadStopped();

}  // namespace vc
