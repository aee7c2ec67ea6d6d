// Change notifications for a few folders, so that a loop looks at a folder's files only
// when something in it changed. A folder whose notifications can't be had or trusted is
// refused by add(); its user goes on looking at it on a clock.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "platform/error.h"
#include "platform/fs.h"

namespace vc {

// What one wait saw. A folder may be in both lists.
struct FolderChanges {
  // Folders in which an entry was created, written, renamed, removed or touched.
  std::vector<fs::path> changed;
  // Folders whose watch ended (the folder was removed, moved or unmounted): they are no
  // longer watched, and what they hold now is unknown.
  std::vector<fs::path> lost;
  // Notifications were dropped: what any watched folder holds now is unknown.
  bool overflow = false;

  bool empty() const { return changed.empty() && lost.empty() && !overflow; }
};

// False where the notifications are known to miss changes. Wine keeps a watched folder that
// is removed until the watch ends, and says nothing of it.
bool folderWatchesReliable();

class FolderWatcher {
 public:
  // Fails where the system gives no change notifications.
  [[nodiscard]] static Result<FolderWatcher> open();

  FolderWatcher(FolderWatcher&& other) noexcept;
  FolderWatcher& operator=(FolderWatcher&& other) noexcept;
  ~FolderWatcher();

  // Watches the entries of `dir`, not those of its subfolders; a folder watched already
  // stays watched. Fails when the folder is missing or can't be watched, and for a network
  // drive or a user-space file system, whose notifications miss other machines' changes.
  [[nodiscard]] Status add(const fs::path& dir);
  bool watching(const fs::path& dir) const;

  // Waits up to `timeout` for the first notification (0: doesn't wait), then returns
  // everything that arrived.
  FolderChanges wait(std::chrono::milliseconds timeout);

 private:
  struct State;  // the platform's handles
  explicit FolderWatcher(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vc
