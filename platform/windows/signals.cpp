// Console control events. Ctrl+C and Ctrl+Break ask the program to stop; closing the
// console, logging off and shutting down end the process as soon as the handler returns,
// so for those the handler also waits (within the few seconds Windows allows) until the
// program has finished its pass and is on its way out. Windows tells a program of the
// user's session of a logoff or a shutdown only through its windows (the console events
// of those reach services alone), so a hidden window of the program's own hears them and
// does the same.
#include "platform/signals.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <thread>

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

// The class of the hidden window that hears the session's end.
constexpr const wchar_t* kSessionWindowClass = L"VelmoraChartsSession";

// Windows ends the process 5 seconds after a close event; leave it a little room.
constexpr DWORD kCloseWaitMs = 4500;

void onExit() {
  ::SetEvent(finishedEvent());
}

// The console closes or the session ends: the program has seconds left.
void endingNow() {
  closeFlag.store(true);
  if (auto action = closeAction.load()) action();
  requestStop();
  ::WaitForSingleObject(finishedEvent(), kCloseWaitMs);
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
      endingNow();
      return TRUE;
    default:
      return FALSE;
  }
}

// The session may end (the program agrees), then it ends: Windows ends the process once
// WM_ENDSESSION is answered.
LRESULT CALLBACK onSessionMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_QUERYENDSESSION) return TRUE;
  if (message == WM_ENDSESSION) {
    if (wParam) endingNow();
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

// A top-level window that is never shown (a message-only window hears no session messages),
// with a thread and a message loop of its own. Where no window can be made (no desktop),
// nothing more is heard than the console's events.
void listenForSessionEnd() {
  std::thread([] {
    WNDCLASSW type{};
    type.lpfnWndProc = onSessionMessage;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.lpszClassName = kSessionWindowClass;
    if (!::RegisterClassW(&type)) return;
    HWND window = ::CreateWindowExW(0, kSessionWindowClass, L"Velmora Charts", WS_OVERLAPPED, 0, 0, 0, 0,
                                    nullptr, nullptr, type.hInstance, nullptr);
    if (!window) return;
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }).detach();
}

}  // namespace

void catchStopRequests() {
  static bool installed = [] {
    wakeEvent();
    finishedEvent();
    std::atexit(onExit);
    listenForSessionEnd();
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
