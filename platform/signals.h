// Interrupt and termination requests: Ctrl+C, Ctrl+Break, closing the console, SIGTERM.
#pragma once

#include <chrono>

namespace vc {

// Starts catching the requests; until then they end the process as usual.
void catchStopRequests();

// True once a stop was requested.
bool stopRequested();

// Sleeps for `duration` or until a stop is requested; true when a stop was requested.
bool sleepUnlessStopped(std::chrono::milliseconds duration);

// For tests and for the program's own shutdown paths.
void requestStop();
void clearStopRequest();

}  // namespace vc
