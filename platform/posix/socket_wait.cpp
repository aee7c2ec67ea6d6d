/*
 * Waits with poll until a socket is readable or writable, against a fixed deadline.
 */
#include "platform/socket_wait.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

namespace vc {

bool waitForSocket(std::intptr_t socket, SocketReady ready, std::chrono::milliseconds timeout) {
  using namespace std::chrono;
  auto deadline = steady_clock::now() + timeout;
  short events = ready == SocketReady::Read ? POLLIN : POLLOUT;
  for (;;) {
    // Worked out anew after each interruption: 300 ms interrupted at 120 leaves 180. The clamp
    // keeps a passed deadline at 0, as a negative timeout would wait forever.
    auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    pollfd wait{static_cast<int>(socket), events, 0};
    int n = ::poll(&wait, 1, static_cast<int>(std::clamp<long long>(left, 0, 1 << 30)));
    // A hang-up or error counts as ready.
    if (n > 0) return (wait.revents & (events | POLLHUP | POLLERR)) != 0;
    if (n == 0 || errno != EINTR) return false;
  }
}

void widenListenQueue(std::intptr_t socket, int connections) {
  // Listening again on a listening socket changes only its queue's length.
  (void)::listen(static_cast<int>(socket), connections);
}

}  // namespace vc
