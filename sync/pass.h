// What the sync loop lends each step of a pass, and the steps that other subsystems add to
// the loop.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/env.h"
#include "platform/fs.h"
#include "time/clock.h"

namespace vc {

class FolderWatch;

// What the loop lends every step of a pass: the environment, whose console and clock the
// loop's lines and times are, and console lines said once. A step keeps its own state
// (gates, what it sent) itself.
struct PassContext {
  explicit PassContext(const Env& environment);

  const Env& env;

  // The clock of quiet times, gates and line times: the run's.
  WallClock::time_point now() const { return env.now(); }

  // Prints "hh:mm  " and the line (which carries its own line end) as one whole line, hh:mm
  // read from `now`, through the run's console, whose lock the other threads' lines take
  // too (the data engine's supervisor), so that no line cuts into another.
  void say(std::string_view line) const;
  // Says the line unless a line was said under `key` already: a failure that repeats on every
  // pass is printed once.
  void sayOnce(const std::string& key, std::string_view line);
  // The next sayOnce under `key` prints again (the failure is over).
  void forget(const std::string& key);
  bool hasSaid(const std::string& key) const;

  // Whether what a step found in `folder` at the look counted in `seen` may be out of date:
  // true when this pass looks at the folder anew (something in it changed, the safety look,
  // a folder without notifications) and then `seen` takes this look; always true outside a
  // loop, or for a folder the loop doesn't watch. A step keeps its `seen`, starting at 0.
  bool looksAnew(const fs::path& folder, std::uint64_t& seen) const;

  // The loop's watch of its folders; none outside a loop.
  const FolderWatch* folders = nullptr;

  // The link folder's files of the add-on's names (history, live, account and journal
  // files), each with its status from the listing, by name; no other name is looked at.
  // Listed once for each look of the loop at the folder and kept in between, so that the
  // steps share one listing and a quiet folder costs nothing; outside a loop, on every call.
  const std::vector<DirEntry>& linkFiles();
  // Lists them now (the loop's own look at the folder, which the steps then share).
  const std::vector<DirEntry>& listLinkFiles();

 private:
  // Failure lines already printed, by key: "path|size|mtime" for uploads, "live|" + name,
  // "journal|" + path, "binance".
  std::set<std::string, std::less<>> said_;
  std::vector<DirEntry> linkFiles_;
  std::uint64_t linkFilesLook_ = 0;  // the loop's look at the link folder they are of
};

// A step that runs after the candle files on every pass.
using passStep = std::function<void(PassContext&)>;

// The steps of other subsystems, run in this order when set.
struct PassSteps {
  passStep journal;   // changed MetaTrader journals to the service's journal
  passStep binance;   // the Binance account, every five minutes
  passStep mt5Relay;  // orders between the web app and MetaTrader 5; only with a link folder
};

}  // namespace vc
