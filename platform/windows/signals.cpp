// Console control events. Ctrl+C and Ctrl+Break ask the program to stop; closing the
// console, logging off and shutting down end the process as soon as the handler returns,
// so for those the handler also waits (within the few seconds Windows allows) until the
// program has finished its pass and is on its way out.
#include "platform/signals.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>

namespace vc {

namespace {

std::atomic<bool> stopFlag{false};
std::atomic<bool> closeFlag{false};
std::atomic<void (*)()> closeAction{nullptr};

// Set while a stop is requested; sleeping loops wait on it.
HANDLE wakeEvent() {
  static HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

// Set when the program ends normally (main returned or exit was called).
HANDLE finishedEvent() {
  static HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

// Windows ends the process 5 seconds after a close event; leave it a little room.
constexpr DWORD kCloseWaitMs = 4500;

void onExit() {
  ::SetEvent(finishedEvent());
}

BOOL WINAPI onControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      requestStop();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      closeFlag.store(true);
      if (auto action = closeAction.load()) action();
      requestStop();
      ::WaitForSingleObject(finishedEvent(), kCloseWaitMs);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void catchStopRequests() {
  static bool installed = [] {
    wakeEvent();
    finishedEvent();
    std::atexit(onExit);
    return ::SetConsoleCtrlHandler(onControl, TRUE) != 0;
  }();
  (void)installed;
}

bool stopRequested() {
  return stopFlag.load();
}

bool closeRequested() {
  return closeFlag.load();
}

void onConsoleClose(void (*action)()) {
  closeAction.store(action);
}

void requestStop() {
  stopFlag.store(true);
  ::SetEvent(wakeEvent());
}

void clearStopRequest() {
  stopFlag.store(false);
  ::ResetEvent(wakeEvent());
}

bool sleepUnlessStopped(std::chrono::milliseconds duration) {
  if (stopFlag.load()) return true;
  auto ms = duration.count() < 0 ? 0 : duration.count();
  ::WaitForSingleObject(wakeEvent(), ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(ms));
  return stopFlag.load();
}

}  // namespace vc
