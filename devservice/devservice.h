// The development service: a local stand-in for the Velmora Charts service on 127.0.0.1,
// for tests and the demo. It speaks the calls the program makes and keeps its state as
// JSON files in a folder of its own.
#pragma once

#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/fs.h"

namespace vc::dev {

struct DevServiceOptions {
  fs::path stateDir;         // where its JSON state lives; created when missing
  int port = 0;              // 0 = any free port
  bool autoApprove = false;  // approve every device sign-in by itself
  int binancePort = 0;       // also answer as Binance's public candles on this port; 0 = not
};

class DevService {
 public:
  explicit DevService(DevServiceOptions options);
  ~DevService();  // stops it
  DevService(const DevService&) = delete;
  DevService& operator=(const DevService&) = delete;

  // Loads the state, binds 127.0.0.1 and serves in a background thread.
  [[nodiscard]] Status start();
  // The port it listens on, after start.
  int port() const;
  // "http://127.0.0.1:<port>".
  std::string address() const;
  // The port of Binance's candles, after start; 0 when not asked for.
  int binancePort() const;
  // Blocks until stop() is called or the server ends.
  void wait();
  void stop();

 private:
  Status startBinance();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vc::dev
