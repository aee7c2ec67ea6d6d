// velmora-devservice [--port 47300] [--state DIR] [--auto-approve] [--binance]
#include <chrono>
#include <iostream>
#include <string>

#include "core/endpoints.h"
#include "core/numbers.h"
#include "devservice/devservice.h"
#include "platform/signals.h"

namespace {

// A port number 0 to 65535 (0 = any free port), or -1.
int portOf(std::string_view text) {
  // The range is checked before the cast to int, so a large number gives -1 instead of a wrapped
  // port.
  auto port = vc::parseInteger(text);
  return port && *port >= 0 && *port <= 65535 ? static_cast<int>(*port) : -1;
}

// The port of the build's Binance address when it is one of this PC (the development
// build's), else -1.
int localBinancePort() {
  std::string address = vc::Endpoints::fromBuild().binanceSpot;
  constexpr std::string_view kLocal = "http://127.0.0.1:";
  if (!address.starts_with(kLocal)) return -1;
  int port = portOf(std::string_view(address).substr(kLocal.size()));
  // Port 0 is turned down here, although portOf accepts it: an address to connect to needs a real
  // port.
  return port > 0 ? port : -1;
}

}  // namespace

// Exits with 2 for bad arguments, 1 when the service can't start and 0 after a requested stop.
int main(int argc, char** argv) {
  vc::dev::DevServiceOptions options;
  options.port = 47300;
  options.stateDir = "velmora-devservice-state";
  // A value is checked in the same condition as its option, so "--port http" or a last "--state"
  // without a folder falls through to the usage text. The ++i in a branch steps over the value it
  // used.
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--port" && i + 1 < argc && portOf(argv[i + 1]) >= 0)
      options.port = portOf(argv[++i]);
    else if (word == "--state" && i + 1 < argc)
      options.stateDir = argv[++i];
    else if (word == "--auto-approve")
      options.autoApprove = true;
    else if (word == "--binance" && localBinancePort() > 0)
      options.binancePort = localBinancePort();
    else {
      std::cerr << "usage: velmora-devservice [--port 47300] [--state DIR] [--auto-approve] [--binance]\n"
                << "(--binance: only in a build whose Binance address is on 127.0.0.1)\n";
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
            << (options.autoApprove ? " (approves every sign-in by itself)" : "") << "\n";
  if (service.binancePort() > 0)
    std::cout << "Binance's candles, made up, on http://127.0.0.1:" << service.binancePort() << "\n";
  // Into a pipe the output would otherwise stay in the buffer while the service runs, and a
  // program waiting for the address would not see it.
  std::cout << std::flush;
  while (!vc::sleepUnlessStopped(std::chrono::milliseconds(500))) {
  }
  service.stop();
  return 0;
}
