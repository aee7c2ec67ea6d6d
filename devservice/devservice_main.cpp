// velmora-devservice [--port 47300] [--state DIR] [--auto-approve]
#include <charconv>
#include <chrono>
#include <iostream>
#include <string>

#include "devservice/devservice.h"
#include "platform/signals.h"

namespace {

// A port number 0 to 65535 (0 = any free port), or -1.
int portOf(std::string_view text) {
  int port = -1;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) return -1;
  return port;
}

}  // namespace

int main(int argc, char** argv) {
  vc::dev::DevServiceOptions options;
  options.port = 47300;
  options.stateDir = "velmora-devservice-state";
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--port" && i + 1 < argc && portOf(argv[i + 1]) >= 0)
      options.port = portOf(argv[++i]);
    else if (word == "--state" && i + 1 < argc)
      options.stateDir = argv[++i];
    else if (word == "--auto-approve")
      options.autoApprove = true;
    else {
      std::cerr << "usage: velmora-devservice [--port 47300] [--state DIR] [--auto-approve]\n";
      return 2;
    }
  }
  vc::dev::DevService service(options);
  if (auto started = service.start(); !started) {
    std::cerr << "Problem: " << started.error().message << "\n";
    return 1;
  }
  vc::catchStopRequests();
  std::cout << "Velmora Charts development service on " << service.address()
            << (options.autoApprove ? " (approves every sign-in by itself)" : "") << "\n"
            << std::flush;
  while (!vc::sleepUnlessStopped(std::chrono::milliseconds(500))) {
  }
  service.stop();
  return 0;
}
