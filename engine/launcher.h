// Starting the data engine on its fixed loopback port, watching it and restarting it a few
// times when it ends, and stopping it with the program.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/env.h"
#include "platform/error.h"
#include "platform/fs.h"

namespace vc {

inline constexpr int kEnginePort = 37077;

struct EngineOptions {
  int port = kEnginePort;
  std::chrono::milliseconds readyWait{20'000};    // from process start to the ready marker
  std::chrono::milliseconds restartPause{3'000};  // after the engine ended
  int maxRestarts = 5;
  // How often the engine of another window is looked at.
  std::chrono::milliseconds watchEvery{2'000};
  // The environment the engine's is made from; the program's own when absent.
  std::optional<std::vector<std::string>> environment;
};

struct EngineRun;

// The supervised engine. An empty one (no process, no supervisor) stands for an engine that
// another copy of the program runs; stopping it does nothing. One that watches another
// copy's engine starts its own when that one goes; stopping it never touches the other's.
class EngineProc {
 public:
  // Finds the runtime and the unpacked engine, just before a start.
  using Prepare = std::function<Status(std::string& nodePath, fs::path& folder)>;

  EngineProc() = default;
  EngineProc(Env env, std::string nodePath, fs::path folder, EngineOptions options);
  ~EngineProc();  // stops the engine
  EngineProc(const EngineProc&) = delete;
  EngineProc& operator=(const EngineProc&) = delete;

  // Launches the engine and, once it is ready, starts watching it. start() and stopNow() are
  // called from one thread; the supervisor may be in any state when stopNow() comes.
  [[nodiscard]] Status start();
  // Watches the engine that answers on the port for another window, and when it no longer
  // answers launches this one's own (after `prepare`, when given) and supervises it.
  // Returns at once.
  void watchOther(Prepare prepare = {});
  // Stops watching, ends the engine and returns when the supervisor and the last process
  // have ended.
  void stopNow();

  bool empty() const { return !started_; }
  // The id of the watched process, none when no engine runs under watch.
  std::optional<int> currentPid();

 private:
  [[nodiscard]] Status launch();
  void supervise();
  void takeOverWhenGone(const Prepare& prepare);
  void finish(EngineRun& run);

  Env env_;
  std::string nodePath_;
  fs::path folder_;
  EngineOptions options_;
  bool started_ = false;

  std::mutex mu_;  // guards cmd_, starting_ and stop_
  std::condition_variable stopped_;
  std::shared_ptr<EngineRun> cmd_;       // the process under watch
  std::shared_ptr<EngineRun> starting_;  // the process being launched
  bool stop_ = false;
  std::thread supervisor_;  // its end is the `done` signal
};

// Starts the engine, or, when one already answers on the port for another window, watches
// that one and starts its own once it goes. May download the Node runtime first.
[[nodiscard]] Result<std::unique_ptr<EngineProc>> startEngine(const Env& env,
                                                              const EngineOptions& options = {});

// The program's environment without what the engine must not inherit: the token override,
// VX_ settings, PORT and HOST.
std::vector<std::string> cleanEnv(const std::vector<std::string>& entries);

// The engine's whole environment: cleanEnv of `inherited` and then its seven own entries.
std::vector<std::string> engineEnvironment(const std::vector<std::string>& inherited, const Env& env,
                                           int port);

// The origins the engine accepts browser calls from: the server address, or all of the web
// app's public origins when the server address is one of them.
std::string allowedOrigins(const std::string& server, const std::vector<std::string>& appOrigins);

}  // namespace vc
