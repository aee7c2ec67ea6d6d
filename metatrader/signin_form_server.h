// The sign-in form's HTTP server on 127.0.0.1. Any program of the user can connect to it, so
// no client may hold it up: each connection gets a thread of its own (up to a limit), must
// deliver its whole request (headers and body) within a fixed time, may send only so many
// bytes (the head fewer still), and carries one request. Reads are buffered: the server
// library takes the head a byte at a time.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace vc {

struct FormServerLimits {
  std::chrono::milliseconds requestTime = std::chrono::seconds(10);
  // Served at once; further ones wait to be taken. As many as slow clients it takes to hold
  // the form up: each costs a thread and at most its head's and body's bytes.
  std::size_t connections = 128;
  std::size_t headBytes = 16 * 1024;  // the request line and headers
  // What one connection may send in all: room for the form's headers and body, and for
  // reading past a body too large to take, so that its 413 answer still arrives.
  std::size_t readBytes = 1 << 20;
};

// Connections waiting to be taken while all threads are busy.
inline constexpr int kFormListenQueue = 128;

class FormServer : public httplib::Server {
 public:
  explicit FormServer(FormServerLimits limits = {});

  // Listens on 127.0.0.1 at a port the system chooses, with the longer queue; the port,
  // or -1.
  int bindToAnyLoopbackPort();

 private:
  bool process_and_close_socket(socket_t sock) override;

  FormServerLimits limits_;
  socket_t listening_ = INVALID_SOCKET;
};

}  // namespace vc
