// velmora-devservice [--port 47300] [--state DIR] [--auto-approve]
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "devservice/devservice.h"
#include "platform/signals.h"

int main(int argc, char** argv) {
  vc::dev::DevServiceOptions options;
  options.port = 47300;
  options.stateDir = "velmora-devservice-state";
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--port" && i + 1 < argc) options.port = std::atoi(argv[++i]);
    else if (word == "--state" && i + 1 < argc) options.stateDir = argv[++i];
    else if (word == "--auto-approve") options.autoApprove = true;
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
  std::cout << "Velmora Charts development service on " << service.address() << "\n" << std::flush;
  while (!vc::sleepUnlessStopped(std::chrono::milliseconds(500))) {
  }
  service.stop();
  return 0;
}
