#include "platform/socket_wait.h"

#include <winsock2.h>

#include <algorithm>

namespace vc {

bool waitForSocket(std::intptr_t socket, SocketReady ready, std::chrono::milliseconds timeout) {
  short events = ready == SocketReady::Read ? POLLRDNORM : POLLWRNORM;
  WSAPOLLFD wait{static_cast<SOCKET>(socket), events, 0};
  int n = ::WSAPoll(&wait, 1, static_cast<INT>(std::clamp<long long>(timeout.count(), 0, 1 << 30)));
  return n > 0 && (wait.revents & (events | POLLHUP | POLLERR)) != 0;
}

// Winsock keeps the first queue length of a listening socket, so the Windows build gives the
// server library the longer queue itself (cmake/VcWindowsDeps.cmake); this only asks again.
void widenListenQueue(std::intptr_t socket, int connections) {
  (void)::listen(static_cast<SOCKET>(socket), connections);
}

}  // namespace vc
