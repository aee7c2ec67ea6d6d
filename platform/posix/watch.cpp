// Folder watches over inotify: one descriptor, one watch per folder.
#include "platform/watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

namespace vc {

namespace {

// Every way an entry of the folder can change, a copy that keeps its times included.
constexpr std::uint32_t kEntryEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MODIFY;
// The folder itself went away: the watch no longer sees what is at its path.
constexpr std::uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

// File systems whose changes can come from another machine or a user-space server,
// which inotify never hears of (statfs magic numbers).
constexpr long kNfs = 0x6969;
constexpr long kSmb = 0x517B;
constexpr long kCifs = 0xFF534D42;
constexpr long kSmb2 = 0xFE534D42;
constexpr long kFuse = 0x65735546;

bool untrustedFileSystem(long type) {
  return type == kNfs || type == kSmb || type == kCifs || type == kSmb2 || type == kFuse;
}

void addOnce(std::vector<fs::path>& list, const fs::path& dir) {
  if (std::find(list.begin(), list.end(), dir) == list.end()) list.push_back(dir);
}

// Which folder a path names: a path may be re-pointed (a link swapped to another folder)
// while its old folder stays watched.
struct FolderId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FolderId&) const = default;
};

std::optional<FolderId> folderAt(const fs::path& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return FolderId{st.st_dev, st.st_ino};
}

struct Watched {
  fs::path dir;
  FolderId id;
};

}  // namespace

struct FolderWatcher::State {
  int fd = -1;
  std::map<int, Watched> folders;  // watch descriptor → folder

  ~State() {
    if (fd >= 0) ::close(fd);
  }

  void take(const inotify_event& event, FolderChanges& changes) {
    if (event.mask & IN_Q_OVERFLOW) {
      changes.overflow = true;
      return;
    }
    auto folder = folders.find(event.wd);
    if (folder == folders.end()) return;  // the last word of a watch ended earlier
    if (event.mask & kEntryEvents) addOnce(changes.changed, folder->second.dir);
    if (event.mask & kFolderGone) {
      addOnce(changes.lost, folder->second.dir);
      if (!(event.mask & IN_IGNORED)) ::inotify_rm_watch(fd, event.wd);
      folders.erase(folder);
    }
  }

  // A path that names another folder now (or none) is no longer watched: its watch sees
  // the old folder. Checked at each wait, as no notification tells of it.
  void dropRepointed(FolderChanges& changes) {
    for (auto folder = folders.begin(); folder != folders.end();) {
      if (folderAt(folder->second.dir) == folder->second.id) {
        ++folder;
        continue;
      }
      addOnce(changes.lost, folder->second.dir);
      ::inotify_rm_watch(fd, folder->first);
      folder = folders.erase(folder);
    }
  }

  // Reads what is queued without waiting.
  void drain(FolderChanges& changes) {
    alignas(inotify_event) char buffer[64 * 1024];
    while (true) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        inotify_event event;
        std::memcpy(&event, buffer + at, sizeof event);
        take(event, changes);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
      }
    }
  }
};

bool folderWatchesReliable() {
  return true;
}

FolderWatcher::FolderWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}
FolderWatcher::FolderWatcher(FolderWatcher&& other) noexcept = default;
FolderWatcher& FolderWatcher::operator=(FolderWatcher&& other) noexcept = default;
FolderWatcher::~FolderWatcher() = default;

Result<FolderWatcher> FolderWatcher::open() {
  auto state = std::make_unique<State>();
  state->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state->fd < 0)
    return fail(std::string("change notifications aren't available: ") + std::strerror(errno));
  return FolderWatcher(std::move(state));
}

Status FolderWatcher::add(const fs::path& dir) {
  if (watching(dir)) return {};
  struct statfs where;
  if (::statfs(dir.c_str(), &where) != 0) return fail(dir.string() + ": " + std::strerror(errno));
  if (untrustedFileSystem(static_cast<long>(where.f_type)))
    return fail(dir.string() + " is on a network or user-space drive, whose changes can't be watched");
  // Taken before the watch: a folder put at the path in between is then found re-pointed at
  // the next wait, and watched anew.
  auto id = folderAt(dir);
  if (!id) return fail(dir.string() + ": not a folder");
  int wd =
      ::inotify_add_watch(state_->fd, dir.c_str(), kEntryEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
  if (wd < 0) return fail(dir.string() + ": " + std::strerror(errno));
  // Another path to a folder watched already shares its watch, which names one path only.
  if (!state_->folders.emplace(wd, Watched{dir, *id}).second)
    return fail(dir.string() + " is watched under another name");
  return {};
}

bool FolderWatcher::watching(const fs::path& dir) const {
  return std::any_of(state_->folders.begin(), state_->folders.end(),
                     [&](const auto& folder) { return folder.second.dir == dir; });
}

FolderChanges FolderWatcher::wait(std::chrono::milliseconds timeout) {
  FolderChanges changes;
  pollfd ready{state_->fd, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(0, timeout.count()))) > 0)
    state_->drain(changes);
  state_->dropRepointed(changes);
  return changes;
}

}  // namespace vc
