// Stop requests through a self-pipe, so that a sleeping loop wakes at once and the signal
// handler does nothing but write one byte.
#include "platform/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace vc {

namespace {

std::atomic<bool> stopFlag{false};
std::atomic<bool> closeFlag{false};
int wakePipe[2] = {-1, -1};
std::once_flag pipeOnce;

void makePipe() {
  std::call_once(pipeOnce, [] {
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
  });
}

void onSignal(int signal) {
  // SIGINT asks for a stop only; these two set both flags.
  if (signal == SIGHUP || signal == SIGTERM) closeFlag.store(true);
  stopFlag.store(true);
  // A full pipe drops the byte without blocking, and those already in it wake the poll.
  if (wakePipe[1] >= 0) {
    char byte = 1;
    [[maybe_unused]] auto n = ::write(wakePipe[1], &byte, 1);
  }
}

}  // namespace

void catchStopRequests() {
  makePipe();
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

bool stopRequested() {
  return stopFlag.load();
}

bool closeRequested() {
  return closeFlag.load();
}

void onConsoleClose(void (*)()) {}

void requestStop() {
  // 0 matches neither closing signal, so only the stop flag is set.
  onSignal(0);
}

void clearStopRequest() {
  makePipe();
  // The flag goes before the bytes: a signal landing in between may lose its byte but keeps its
  // flag, which sleepUnlessStopped tests first.
  stopFlag.store(false);
  char buffer[64];
  while (wakePipe[0] >= 0 && ::read(wakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

bool sleepUnlessStopped(std::chrono::milliseconds duration) {
  makePipe();
  if (stopFlag.load()) return true;
  // The byte stays unread here, so a signal arriving after the test above still ends the poll at
  // once.
  pollfd wait{wakePipe[0], POLLIN, 0};
  ::poll(&wait, wakePipe[0] >= 0 ? 1 : 0, static_cast<int>(duration.count()));
  return stopFlag.load();
}

}  // namespace vc
