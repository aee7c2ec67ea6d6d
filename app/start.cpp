#include "app/start.h"

#include <memory>
#include <ostream>

#include "app/steps.h"
#include "core/window.h"
#include "engine/command.h"
#include "engine/launcher.h"
#include "metatrader/addon_install.h"
#include "metatrader/mt5_start.h"
#include "metatrader/saved_keys.h"
#include "metatrader/signin_form.h"
#include "metatrader/terminals.h"
#include "service/login.h"
#include "store/signin.h"
#include "sync/syncer.h"

namespace vc {

namespace {

// MetaTrader 5 with its saved sign-in, or the sign-in form when there is none and
// MetaTrader 5 is installed but not running.
void startMetaTrader(const Env& env) {
  Saved saved = loadSaved(env);
  auto login = saved.keys.find(mt5key::kLogin);
  if (login != saved.keys.end() && !login->second.empty()) {
    autoStartMT5(env);
  } else if (!mt5TerminalExe(env).empty() && !mt5Running()) {
    if (auto opened = mt5LoginWindowThen(env, nullptr); !opened)
      env.console->line("MetaTrader sign-in window: " + opened.error().message);
  }
}

}  // namespace

Status cmdStart(Env& env) {
  env.out() << "Velmora Charts for Windows " << kVersion << "\n\n" << std::flush;
  if (!token(env)) {
    auto signedIn = login(env);
    if (!signedIn) return fail(signedIn.error());
  }
  // Stops the engine on every way out of the command.
  std::unique_ptr<EngineProc> engine = startEngineStep(env);

  // From here on the engine's supervisor may print too: every line goes whole, under the
  // console's lock.
  int added = ensureAddon(env);
  if (added > 0)
    env.console->line("Added the VelmoraChartsLink add-on to " + std::to_string(added) +
                      " MetaTrader terminal(s).");
  if (!env.mt5Dir.empty()) startMetaTrader(env);
  if (auto opened = openApp(env, "/?app=1"); !opened)
    env.console->line("Couldn't open the window (" + opened.error().message + "). Open " + env.server +
                      " in your browser.");
  env.console->line(
      "\nKeep this window open: it sends your files and MetaTrader 5 candles to Velmora Charts, and your "
      "orders to MetaTrader.\nYour folder: " +
      env.dataDir.string() + "\n");
  return syncForever(env, syncSteps(env));
}

}  // namespace vc
