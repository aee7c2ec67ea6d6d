// The live step of a pass: a changed live file's bars go to the open charts.
#include <fmt/format.h>

#include "link/file_limits.h"
#include "platform/opened_folder.h"
#include "service/uploads.h"
#include "sync/live_bars.h"
#include "sync/syncer.h"

namespace vc {

void syncer::sendLive(std::int64_t modTime, const candidate& file) {
  const std::string& name = file.opts.name;
  // A live file holds three bars: one this large isn't the add-on's and is never read.
  if (file.status.size > link::kLiveFileLimit) {
    std::string version = fmt::format("live-size|{}|{}|{}", file.path, file.status.size, file.status.mtimeNs);
    sayOnce(version, fmt::format("✗ live {}: {}\n", name, tooLargeText(link::kLiveFileLimit)));
    return;
  }
  // Unreadable files, bad zones and a service without live candles are silent: nothing is
  // recorded, so the next pass tries again.
  auto bars = readLiveBars(file.path, file.zone);
  if (!bars) return;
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
