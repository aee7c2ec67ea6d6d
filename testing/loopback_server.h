// A local HTTP server on a loopback address with a free port, serving in a background
// thread, for tests of both systems that play a peer's part with handlers of their own. The
// loopback network holds every 127.x address, and to a client each is a host of its own.
#pragma once

#include <httplib.h>

#include <string>
#include <thread>

namespace vc::testing {

class LoopbackServer {
 public:
  explicit LoopbackServer(std::string host = "127.0.0.1") : host_(std::move(host)) {}
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Add handlers before start.
  httplib::Server& server() { return server_; }
  // Binds a free port and serves; false when no port could be bound.
  bool start();
  int port() const { return port_; }
  // "http://<host>:<port>"
  std::string address() const { return "http://" + host_ + ":" + std::to_string(port_); }

 private:
  httplib::Server server_;
  std::string host_;
  std::thread thread_;
  int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (bound once, then released).
int unusedPort();

}  // namespace vc::testing
