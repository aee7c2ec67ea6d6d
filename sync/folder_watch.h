// Which of the loop's folders a pass looks at: a folder is listed when the system said
// something in it changed, when one of its files asked to be looked at again, and every ten
// minutes as a safety net. A folder without change notifications (none available, a network
// drive, VELMORA_CHARTS_POLL set) is looked at on every pass.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/fs.h"
#include "platform/watch.h"
#include "time/clock.h"

namespace vc {

class FolderWatch {
 public:
  static constexpr std::chrono::minutes kSafetyLook{10};

  enum class Mode { Notified, Polled };
  // The mode of a loop: polled when asked (VELMORA_CHARTS_POLL set, Env::pollFolders) and
  // where the system's notifications are known to miss changes.
  static Mode modeFor(bool pollFolders);

  // A folder that doesn't exist yet gets its watch once it appears.
  FolderWatch(std::vector<fs::path> folders, Mode mode);

  // Takes the notifications that came in and says which folders the pass starting at `now`
  // looks at. Every folder is looked at on the first pass.
  void beginPass(WallClock::time_point now);
  bool looksAt(const fs::path& folder) const;

  // A file of `folder` must be looked at again at `when`, even if nothing changes meanwhile
  // (it was too young to send, or waits for another try).
  void lookAgain(const fs::path& folder, WallClock::time_point when);
  // The pass ended before it looked at everything it listed: those folders are looked at
  // again on the next pass.
  void passCutShort();

  // True when the folder is watched (its files are not looked at on every pass).
  bool watched(const fs::path& folder) const;

  // How many passes so far looked at the folder (0 for a folder not of this watch): what a
  // step found in a folder stands while the count stays.
  std::uint64_t looks(const fs::path& folder) const;

 private:
  struct folder {
    fs::path path;
    bool changed = true;                          // since the last look; unknown before the first
    bool lookNow = true;                          // looked at in the current pass
    std::optional<WallClock::time_point> lookAt;  // the earliest time a file asked for
    std::uint64_t looks = 0;                      // passes that looked at it
  };
  folder* find(const fs::path& path);
  const folder* find(const fs::path& path) const;
  void takeNotifications();
  void watchNewFolders();

  std::optional<FolderWatcher> watcher_;
  std::vector<folder> folders_;
  WallClock::time_point nextSafetyLook_{};
};

}  // namespace vc
