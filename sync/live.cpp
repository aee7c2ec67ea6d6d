// The live step of a pass: a changed live file's bars go to the open charts.
#include <fmt/format.h>

#include "service/uploads.h"
#include "sync/live_bars.h"
#include "sync/syncer.h"

namespace vc {

void syncer::sendLive(std::int64_t modTime, const candidate& file) {
  // Unreadable files, bad zones and a service without live candles are silent: nothing is
  // recorded, so the next pass tries again.
  auto bars = readLiveBars(file.path, file.zone);
  if (!bars) return;
  const std::string& name = file.opts.name;
  std::string key = "live|" + name;
  auto posted = vc::sendLive(env, name, liveBody(*bars));
  if (!posted) {
    if (posted.error().httpStatus == 404) return;
    sayOnce(key, fmt::format("✗ live {}: {}\n", name, posted.error().message));
    return;
  }
  if (!liveAt.contains(name)) {
    auto symbol = mt5SymbolOf(name);
    std::string label = symbol ? "MT5:" + *symbol : "CSV:" + cleanName(name);
    say(fmt::format("● {} is live on your charts as {}\n", name, label));
  }
  forget(key);
  liveMod[file.path] = modTime;
  liveAt[name] = now();
}

}  // namespace vc
