// A local HTTP server on 127.0.0.1 with a free port, serving in a background thread, for
// tests that play a peer's part with handlers of their own.
#pragma once

#include <httplib.h>

#include <string>
#include <thread>

namespace vc::testing {

class LocalServer {
 public:
  LocalServer() = default;
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Add handlers before start.
  httplib::Server& server() { return server_; }
  // Binds a free port and serves; false when no port could be bound.
  bool start();
  int port() const { return port_; }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (bound once, then released).
int unusedPort();

}  // namespace vc::testing
