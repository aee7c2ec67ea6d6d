/*
 * Switches the data engine on and off, runs it in the foreground, and starts it as a step of the
 * program. The switch is a file: while it exists the engine is off, so without it the engine is
 * on. Both switch commands change just that file and leave a running engine alone.
 */
#include "engine/command.h"

#include <iostream>

#include "core/program_name.h"
#include "core/text.h"
#include "engine/health.h"
#include "engine/launcher.h"
#include "platform/signals.h"

namespace vc {

namespace {

Status switchOn(const Env& env) {
  std::error_code error;
  // Removing a file that isn't there is no error, so switching on twice works.
  fs::remove(env.engineOffFile(), error);
  if (error) return fail("remove " + env.engineOffFile().string() + ": " + error.message());
  env.out() << "Free data from your PC: on. It starts with " VC_PROGRAM ".\n";
  return {};
}

Status switchOff(const Env& env) {
  VC_TRY(writeFileAtomic(env.engineOffFile(), "off\n", Access::Default));
  env.out() << "Free data from your PC: off. Your charts use Velmora Charts' own data sources.\n";
  return {};
}

// Doesn't ask engineWanted, so it runs even when switched off.
Status runUntilStopped(const Env& env) {
  // Comes before the start, so that Ctrl+C is caught during it too.
  catchStopRequests();
  auto engine = startEngine(env);
  if (!engine) return fail(engine.error());
  env.out() << "Data engine running at " << engineAddress() << ". Press Ctrl+C to stop.\n" << std::flush;
  while (!sleepUnlessStopped(std::chrono::hours(1))) {
  }
  (*engine)->stopNow();
  return {};
}

void report(const Env& env) {
  env.out() << "Free data from your PC: " << (engineWanted(env) ? "on" : "off") << " ("
            << (engineRunning(*env.http) ? "running at " + engineAddress() : std::string("not running"))
            << ")\n";
}

}  // namespace

bool engineWanted(const Env& env) {
  return !statPath(env.engineOffFile()).exists;
}

// Null when switched off or when the start failed; a failure is only printed, so the caller can go
// on without the engine.
std::unique_ptr<EngineProc> startEngineStep(const Env& env) {
  if (!engineWanted(env)) return nullptr;
  env.out() << "Starting free data from your PC…\n" << std::flush;
  auto engine = startEngine(env);
  if (!engine) {
    env.out() << "  Not available: " << engine.error().message << "\n" << std::flush;
    return nullptr;
  }
  env.out() << "  On: Yahoo, Nasdaq, Binance and more, fetched by this PC for your own use.\n" << std::flush;
  return std::move(*engine);
}

Status engineCmd(Env& env, const std::vector<std::string>& words) {
  // Only the first word counts, in any case; one that matches nothing below gets the report.
  std::string word = words.empty() ? "status" : toLower(words.front());
  if (word == "on") return switchOn(env);
  if (word == "off") return switchOff(env);
  if (word == "run") return runUntilStopped(env);
  report(env);
  return {};
}

Status engineCommand(Env& env, const CommandLine& line) {
  return engineCmd(env, line.words);
}

}  // namespace vc
