/*
 * Runs the engine as a child process and keeps it available until the owner stops it. launch
 * starts the process with two reader threads, and the output reader passes the start's one result
 * back through a promise. A supervisor thread then waits for the process to end and launches
 * again, or first polls another window's engine until that is gone. The stop flag and the current
 * and starting runs are shared under one mutex, so stopNow can reach a process in either state.
 */
#include "engine/launcher.h"

#include <fmt/format.h>

#include <future>
#include <iostream>

#include "core/text.h"
#include "engine/engine_log.h"
#include "engine/health.h"
#include "engine/node.h"
#include "engine/output.h"
#include "engine/unpack.h"
#include "platform/http.h"
#include "platform/known_folders.h"
#include "platform/process.h"

namespace vc {

// One launched engine process and the readers of its output.
struct EngineRun {
  // The reader threads hold their own share of the process, not of this struct, so no ownership
  // cycle forms.
  std::shared_ptr<Process> process;
  std::thread outReader;
  std::thread errReader;
  std::future<Status> ready;  // the one result of the start: ready, or why not
};

namespace {

std::string entryName(std::string_view entry) {
  // Upper case makes names compare without regard to case, so "port=1" counts as PORT. An entry
  // without "=" is a name as a whole.
  return toUpperAscii(entry.substr(0, entry.find('=')));
}

// Copies every line to the log and gives the first marker (or the early end) as the result.
void readOutput(Process& process, EngineLog& log, std::promise<Status>& ready, int port) {
  bool told = false;
  auto onLine = [&](std::string_view line) {
    std::string copy(line);
    copy.push_back('\n');
    log.append(copy);
    // Reading goes on after the result is given, because a full pipe would block the engine. The
    // flag also keeps a second marker from setting the promise again, which would throw.
    if (told) return;
    switch (markerOf(line)) {
      case EngineMarker::Ready:
        ready.set_value(Status{});
        told = true;
        break;
      case EngineMarker::PortBusy:
        ready.set_value(Status(fail(fmt::format(
            "port {} on this PC is taken by another program, so the data engine can't start", port))));
        told = true;
        break;
      case EngineMarker::None:
        break;
    }
  };
  LineSplitter lines;
  for (;;) {
    std::string piece = process.readStdout();
    if (piece.empty()) break;
    lines.feed(piece, onLine);
  }
  lines.finish(onLine);
  // The output ended without a marker. The waiting launch still needs an answer, and this wakes it
  // at once rather than after the full wait.
  if (!told)
    ready.set_value(Status(
        fail("the data engine stopped while starting (see engine.log in your Velmora Charts folder)")));
}

void copyErrors(Process& process, EngineLog& log) {
  for (;;) {
    std::string piece = process.readStderr();
    if (piece.empty()) return;
    log.append(piece);
  }
}

}  // namespace

std::vector<std::string> cleanEnv(const std::vector<std::string>& entries) {
  std::vector<std::string> kept;
  for (const auto& entry : entries) {
    std::string name = entryName(entry);
    // PORT and HOST must match whole, so PORTAL=1 is kept, while VX_ drops whatever begins with
    // it.
    if (name == "VELMORA_CHARTS_TOKEN" || name.starts_with("VX_") || name == "PORT" || name == "HOST")
      continue;
    kept.push_back(entry);
  }
  return kept;
}

std::string allowedOrigins(const std::string& server, const std::vector<std::string>& appOrigins) {
  for (const auto& origin : appOrigins) {
    // With origins "a" and "b", server "A" gives "a b" in the list's own spelling, while server
    // "c" gives just "c".
    if (toLower(origin) != toLower(server)) continue;
    std::string all;
    for (const auto& each : appOrigins) all += (all.empty() ? "" : " ") + each;
    return all;
  }
  return server;
}

std::vector<std::string> engineEnvironment(const std::vector<std::string>& inherited, const Env& env,
                                           int port) {
  std::vector<std::string> own = {
      "VX_PERSONAL=1",
      "PORT=" + std::to_string(port),
      "HOST=127.0.0.1",
      "VX_ALLOW_ORIGINS=" + allowedOrigins(env.server, env.endpoints.appOrigins),
      "VX_DATA_DIR=" + (env.engineDir() / "data").string(),
      "NODE_USE_ENV_PROXY=1",
      // It ends when its standard input, whose other end only this program holds, ends.
      "VX_END_WITH_INPUT=1",
  };
  // The engine's own entries win over inherited ones of the same name.
  std::vector<std::string> entries;
  for (auto& entry : cleanEnv(inherited)) {
    std::string name = entryName(entry);
    bool replaced = false;
    // cleanEnv has already dropped the PORT, HOST and VX_ names, so in practice this removes an
    // inherited NODE_USE_ENV_PROXY.
    for (const auto& mine : own) replaced = replaced || entryName(mine) == name;
    if (!replaced) entries.push_back(std::move(entry));
  }
  entries.insert(entries.end(), own.begin(), own.end());
  return entries;
}

EngineProc::EngineProc(Env env, std::string nodePath, fs::path folder, EngineOptions options)
    : env_(std::move(env)),
      nodePath_(std::move(nodePath)),
      folder_(std::move(folder)),
      options_(std::move(options)) {}

EngineProc::~EngineProc() {
  // The threads must be joined before the members go, since destroying a joinable std::thread ends
  // the program.
  stopNow();
}

Status EngineProc::start() {
  started_ = true;
  VC_TRY(launch());
  supervisor_ = std::thread([this] { supervise(); });
  return {};
}

std::optional<int> EngineProc::currentPid() {
  std::lock_guard lock(mu_);
  // Null during a launch and during the pause before a restart.
  if (!cmd_) return std::nullopt;
  return cmd_->process->pid();
}

// The process first: its end ends its tree and then its readers, so no wait here outlives
// the engine, even when something it started still holds its output.
void EngineProc::finish(EngineRun& run) {
  run.process->wait();
  if (run.outReader.joinable()) run.outReader.join();
  if (run.errReader.joinable()) run.errReader.join();
}

Status EngineProc::launch() {
  {
    // A stop that came before the launch, for instance while the runtime was being prepared,
    // starts no process.
    std::lock_guard lock(mu_);
    if (stop_) return fail("data engine stopped");
  }
  (void)makeDirs(env_.engineDir());
  auto log = std::make_shared<EngineLog>(env_.engineDir() / "engine.log");

  ProcessSpec spec;
  spec.program = nodePath_;
  spec.args = {"server.js"};
  spec.workingDir = folder_.string();
  spec.environment =
      engineEnvironment(options_.environment.value_or(environmentEntries()), env_, options_.port);
  spec.hidden = true;
  spec.pipeStdout = true;
  spec.pipeStderr = true;
  spec.endWithParent = true;
  spec.wholeTree = true;  // a runtime shim's node, say, ends with it
  spec.pipeStdin = true;  // and one that left the tree ends when this program does
  auto started = startProcess(spec);
  if (!started) return fail("couldn't start the data engine: " + started.error().message);

  // From here on each way out must either hand the run to cmd_ or kill and finish it, because its
  // threads are joinable.
  auto run = std::make_shared<EngineRun>();
  run->process = std::move(*started);
  std::promise<Status> ready;
  run->ready = ready.get_future();
  run->outReader = std::thread([process = run->process, log, ready = std::move(ready),
                                port = options_.port]() mutable { readOutput(*process, *log, ready, port); });
  run->errReader = std::thread([process = run->process, log] { copyErrors(*process, *log); });
  {
    std::lock_guard lock(mu_);
    starting_ = run;
    // stopNow may have run before starting_ was set and found nothing to kill. Both sides use the
    // same lock, so one of them ends the process. Its output then ends, which also cuts the wait
    // below short.
    if (stop_) run->process->kill();
  }

  bool answered = run->ready.wait_for(options_.readyWait) == std::future_status::ready;
  Status result = answered ? run->ready.get() : Status{};
  bool stopping;
  {
    std::lock_guard lock(mu_);
    // Moving the run from starting_ to cmd_ under one lock leaves no moment when stopNow could
    // miss it.
    starting_.reset();
    stopping = stop_;
    if (answered && result && !stopping) {
      cmd_ = run;
      return {};
    }
  }
  run->process->kill();
  finish(*run);
  // The stop is tested first because a killed engine also reports that it stopped while starting.
  if (stopping) return fail("data engine stopped");
  if (!answered) return fail("the data engine took too long to start");
  return result;
}

void EngineProc::supervise() {
  // Each round waits for one end and makes one relaunch, so a limit of 5 allows six launches with
  // the first. A long healthy run doesn't reset the count.
  for (int restart = 0; restart < options_.maxRestarts; ++restart) {
    std::shared_ptr<EngineRun> run;
    {
      std::lock_guard lock(mu_);
      run = cmd_;
    }
    // The previous relaunch failed, so there is nothing to watch and supervision ends.
    if (!run) return;
    // Waits without the lock, otherwise stopNow could not get in to kill the process.
    finish(*run);
    {
      std::unique_lock lock(mu_);
      cmd_.reset();
      // True means a stop, which ends the pause early; false means the pause ran out.
      if (stopped_.wait_for(lock, options_.restartPause, [this] { return stop_; })) return;
    }
    auto launched = launch();
    if (!launched) {
      std::lock_guard lock(mu_);
      // A launch cut short by stopNow is no news to the user.
      if (!stop_) env_.console->line("  data engine: " + launched.error().message);
    }
  }
  // After the last restart the engine keeps running, unwatched, until stopNow ends it.
}

void EngineProc::watchOther(Prepare prepare) {
  started_ = true;
  supervisor_ = std::thread([this, prepare = std::move(prepare)] { takeOverWhenGone(prepare); });
}

void EngineProc::takeOverWhenGone(const Prepare& prepare) {
  auto http = newHttpClient(std::chrono::seconds(5));  // the loop's client is not shared
  for (;;) {
    {
      std::unique_lock lock(mu_);
      if (stopped_.wait_for(lock, options_.watchEvery, [this] { return stop_; })) return;
    }
    // The other engine still answers, so look again after the next pause.
    if (engineRunning(*http, options_.port)) continue;
    // Fills in the runtime and folder, which startEngine leaves empty for a watcher. Only this
    // thread uses them by now.
    Status launched = prepare ? prepare(nodePath_, folder_) : Status{};
    if (launched) launched = launch();
    if (launched) {
      // Runs on this same thread, so stopNow has a single supervisor to join in both modes.
      supervise();
      return;
    }
    {
      std::lock_guard lock(mu_);
      if (stop_) return;
    }
    // Another window was quicker: its engine is the one watched now.
    if (engineRunning(*http, options_.port)) continue;
    env_.console->line("  data engine: " + launched.error().message);
    return;
  }
}

void EngineProc::stopNow() {
  if (!started_) return;
  {
    std::lock_guard lock(mu_);
    // Set under the lock so that a waiting supervisor can't miss the wake-up between its test and
    // its sleep.
    stop_ = true;
    if (cmd_) cmd_->process->kill();
    if (starting_) starting_->process->kill();
  }
  stopped_.notify_all();
  // After this no launch can be under way, so cmd_ no longer changes. It still holds a run when
  // the supervisor had used up its restarts or was never started.
  if (supervisor_.joinable()) supervisor_.join();
  std::shared_ptr<EngineRun> last;
  {
    std::lock_guard lock(mu_);
    last = std::move(cmd_);
  }
  if (last) {
    last->process->kill();
    finish(*last);
  }
}

namespace {

Status findRuntimeAndCode(const Env& env, std::string& nodePath, fs::path& folder) {
  auto node = findNode(env);
  if (!node) return fail(node.error());
  auto code = engineCode(env);
  if (!code) return fail(code.error());
  // Both outputs are set only when both lookups succeeded.
  nodePath = std::move(*node);
  folder = std::move(*code);
  return {};
}

}  // namespace

Result<std::unique_ptr<EngineProc>> startEngine(const Env& env, const EngineOptions& options) {
  // Holds a copy of env because a watcher calls this later on its own thread, when the caller's
  // reference may be gone.
  EngineProc::Prepare prepare = [env](std::string& nodePath, fs::path& folder) {
    return findRuntimeAndCode(env, nodePath, folder);
  };
  // Asked first, so that no runtime is looked for or downloaded while another window's engine
  // serves.
  if (engineRunning(*env.http, options.port)) {
    auto watcher = std::make_unique<EngineProc>(env, std::string(), fs::path(), options);
    watcher->watchOther(std::move(prepare));
    return watcher;
  }
  std::string nodePath;
  fs::path folder;
  VC_TRY(prepare(nodePath, folder));
  auto proc = std::make_unique<EngineProc>(env, std::move(nodePath), std::move(folder), options);
  VC_TRY(proc->start());
  return proc;
}

}  // namespace vc
