#include "sync/folder_watch.h"

#include <algorithm>

namespace vc {

namespace {

// One spelling per folder, so that a file's parent finds its folder: "a/b/" and "a/b" are one.
fs::path folderKey(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  return normal.has_filename() ? normal : normal.parent_path();
}

}  // namespace

FolderWatch::Mode FolderWatch::modeFor(bool pollFolders) {
  return pollFolders || !folderWatchesReliable() ? Mode::Polled : Mode::Notified;
}

FolderWatch::FolderWatch(std::vector<fs::path> folders, Mode mode) {
  for (fs::path& path : folders)
    if (!path.empty()) {
      folder watched;
      watched.path = folderKey(path);
      folders_.push_back(std::move(watched));
    }
  if (mode == Mode::Polled) return;
  // Without notifications every folder is polled, as watched() then says.
  if (auto opened = FolderWatcher::open()) watcher_.emplace(std::move(*opened));
}

FolderWatch::folder* FolderWatch::find(const fs::path& path) {
  fs::path key = folderKey(path);
  auto found = std::find_if(folders_.begin(), folders_.end(), [&](const folder& f) { return f.path == key; });
  return found == folders_.end() ? nullptr : &*found;
}

const FolderWatch::folder* FolderWatch::find(const fs::path& path) const {
  return const_cast<FolderWatch*>(this)->find(path);
}

bool FolderWatch::watched(const fs::path& path) const {
  return watcher_ && watcher_->watching(folderKey(path));
}

void FolderWatch::takeNotifications() {
  if (!watcher_) return;
  FolderChanges changes = watcher_->wait(std::chrono::milliseconds(0));
  for (folder& f : folders_) {
    bool named = std::find(changes.changed.begin(), changes.changed.end(), f.path) != changes.changed.end() ||
                 std::find(changes.lost.begin(), changes.lost.end(), f.path) != changes.lost.end();
    if (named || changes.overflow) f.changed = true;
  }
}

void FolderWatch::watchNewFolders() {
  if (!watcher_) return;
  for (folder& f : folders_) {
    if (watcher_->watching(f.path) || !dirExists(f.path)) continue;
    // What the folder holds from before its watch is unknown. A folder that can't be
    // watched stays polled, and its watch is tried again on the next pass.
    if (watcher_->add(f.path)) f.changed = true;
  }
}

void FolderWatch::beginPass(WallClock::time_point now) {
  takeNotifications();
  watchNewFolders();
  // A clock set back far would otherwise put the next safety look off for as long.
  bool safetyLook = now >= nextSafetyLook_ || nextSafetyLook_ - now > kSafetyLook;
  if (safetyLook) nextSafetyLook_ = now + kSafetyLook;
  for (folder& f : folders_) {
    f.lookNow = safetyLook || f.changed || !watched(f.path) || (f.lookAt && *f.lookAt <= now);
    if (!f.lookNow) continue;
    ++f.looks;
    f.changed = false;
    f.lookAt.reset();
  }
}

bool FolderWatch::looksAt(const fs::path& path) const {
  const folder* f = find(path);
  return f && f->lookNow;
}

void FolderWatch::lookAgain(const fs::path& path, WallClock::time_point when) {
  folder* f = find(path);
  if (!f) return;
  f->lookAt = f->lookAt ? std::min(*f->lookAt, when) : when;
}

std::uint64_t FolderWatch::looks(const fs::path& path) const {
  const folder* f = find(path);
  return f ? f->looks : 0;
}

void FolderWatch::passCutShort() {
  for (folder& f : folders_)
    if (f.lookNow) f.changed = true;
}

}  // namespace vc
