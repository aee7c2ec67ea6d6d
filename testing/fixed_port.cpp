/*
 * Sets SO_REUSEADDR through httplib's socket hook, which replaces its default options and runs
 * before the bind that the option must precede.
 */
#include "testing/fixed_port.h"

#include <sys/socket.h>

namespace vc::testing {

int bindTestPort(httplib::Server& server, int port) {
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  if (port == 0) return server.bind_to_any_port("127.0.0.1");
  return server.bind_to_port("127.0.0.1", port) ? port : -1;
}

}  // namespace vc::testing
