/*
 * Binds on the caller's thread, so the port is known before listening starts on a second one; the
 * destructor stops the server first, because listen_after_bind would otherwise keep the join
 * waiting.
 */
#include "testing/loopback_server.h"

#include <chrono>

namespace vc::testing {

LoopbackServer::~LoopbackServer() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

bool LoopbackServer::start() {
  port_ = server_.bind_to_any_port(host_);
  if (port_ <= 0) return false;
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

int unusedPort() {
  LoopbackServer probe;  // stopping it closes its socket
  if (!probe.start()) return 1;
  return probe.port();
}

}  // namespace vc::testing
