// Interrupt and termination requests: Ctrl+C, Ctrl+Break, closing the console, SIGTERM.
#pragma once

#include <chrono>

namespace vc {

// Starts catching the requests; until then they end the process as usual.
void catchStopRequests();

// True once a stop was requested.
bool stopRequested();

// True once the stop came from the console being closed, the user logging off or the system
// shutting down (on POSIX: a hang-up or a termination signal): the process has seconds left
// at most, so nothing should wait any more.
bool closeRequested();

// Runs `action` as soon as the console is being closed, before the program's own way out:
// Windows ends the process about 5 s after the close event, whatever the program is doing.
// On POSIX nothing limits the way out, so the program's own path does the work there.
void onConsoleClose(void (*action)());

// Sleeps for `duration` or until a stop is requested; true when a stop was requested.
bool sleepUnlessStopped(std::chrono::milliseconds duration);

// For tests and for the program's own shutdown paths.
void requestStop();
void clearStopRequest();

}  // namespace vc
