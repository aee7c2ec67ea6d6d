// The sign-in form's HTTP server on 127.0.0.1. Any program of the user can connect to it, so
// no client may hold it up: each connection gets a thread of its own (up to a limit), must
// deliver its whole request (headers and body) within a fixed time, may send only so many
// bytes, and carries one request.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace vc {

struct FormServerLimits {
  std::chrono::milliseconds requestTime = std::chrono::seconds(10);
  std::size_t connections = 128;  // served at once; further ones wait to be taken
  // What one connection may send in all: room for the form's headers and body, and for
  // reading past a body too large to take, so that its 413 answer still arrives.
  std::size_t readBytes = 1 << 20;
};

class FormServer : public httplib::Server {
 public:
  explicit FormServer(FormServerLimits limits = {});

 private:
  bool process_and_close_socket(socket_t sock) override;

  FormServerLimits limits_;
};

}  // namespace vc
