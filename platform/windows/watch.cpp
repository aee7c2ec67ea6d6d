// Folder watches over ReadDirectoryChangesW: one folder handle with one overlapped read
// always pending, signalled through its own event.
#include "platform/watch.h"

#include <algorithm>
#include <cstddef>

#include "platform/windows/wide.h"

namespace vc {

using win::Handle;
using win::lastError;
using win::widePath;

namespace {

// Every way an entry of the folder can change, a copy that keeps its times included.
constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                          FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE |
                          FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_CREATION;

// A network drive's notifications miss what other machines change.
bool onNetworkDrive(const fs::path& dir) {
  wchar_t root[MAX_PATH + 1];
  if (!::GetVolumePathNameW(widePath(dir).c_str(), root, MAX_PATH)) return false;
  return ::GetDriveTypeW(root) == DRIVE_REMOTE;
}

void addOnce(std::vector<fs::path>& list, const fs::path& dir) {
  if (std::find(list.begin(), list.end(), dir) == list.end()) list.push_back(dir);
}

// One watched folder. It stays at one address while a read is pending: the system writes
// into its buffer and its OVERLAPPED.
struct Watch {
  fs::path dir;
  Handle folder;
  Handle signal;
  OVERLAPPED overlapped{};
  bool pending = false;
  alignas(DWORD) std::byte buffer[64 * 1024];

  Watch(fs::path path, Handle handle, Handle event)
      : dir(std::move(path)), folder(std::move(handle)), signal(std::move(event)) {}
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Whether the folder is still the one at its path: removed or moved away, it is not.
  bool stillAtItsPath() const {
    FILE_STANDARD_INFO standard;
    if (!::GetFileInformationByHandleEx(folder.get(), FileStandardInfo, &standard, sizeof standard) ||
        standard.DeletePending)
      return false;
    BY_HANDLE_FILE_INFORMATION ours, atPath;
    Handle current(::CreateFileW(widePath(dir).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return current.valid() && ::GetFileInformationByHandle(folder.get(), &ours) &&
           ::GetFileInformationByHandle(current.get(), &atPath) &&
           ours.dwVolumeSerialNumber == atPath.dwVolumeSerialNumber &&
           ours.nFileIndexHigh == atPath.nFileIndexHigh && ours.nFileIndexLow == atPath.nFileIndexLow;
  }

  // The buffer must not be freed while the system may still write into it.
  ~Watch() {
    if (!pending) return;
    ::CancelIoEx(folder.get(), &overlapped);
    DWORD bytes = 0;
    ::GetOverlappedResult(folder.get(), &overlapped, &bytes, TRUE);
  }

  bool arm() {
    overlapped = {};
    overlapped.hEvent = signal.get();
    ::ResetEvent(signal.get());
    pending = ::ReadDirectoryChangesW(folder.get(), buffer, sizeof buffer, FALSE, kFilter, nullptr,
                                      &overlapped, nullptr) != 0;
    return pending;
  }

  enum class Outcome { Quiet, Changed, Overflow, Lost };

  // What the pending read brought, without waiting; a finished read is started anew.
  Outcome collect() {
    DWORD bytes = 0;
    Outcome outcome = Outcome::Changed;
    if (!::GetOverlappedResult(folder.get(), &overlapped, &bytes, FALSE)) {
      DWORD error = ::GetLastError();
      if (error == ERROR_IO_INCOMPLETE) return Outcome::Quiet;
      pending = false;
      if (error != ERROR_NOTIFY_ENUM_DIR) return Outcome::Lost;
      outcome = Outcome::Overflow;
    } else {
      pending = false;
      // No bytes: more changed than the buffer holds.
      if (bytes == 0) outcome = Outcome::Overflow;
    }
    // A removed folder may still take reads until its last handle closes.
    if (::GetFileAttributesW(widePath(dir).c_str()) == INVALID_FILE_ATTRIBUTES || !arm())
      return Outcome::Lost;
    return outcome;
  }
};

}  // namespace

struct FolderWatcher::State {
  std::vector<std::unique_ptr<Watch>> watches;
};

FolderWatcher::FolderWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}
FolderWatcher::FolderWatcher(FolderWatcher&& other) noexcept = default;
FolderWatcher& FolderWatcher::operator=(FolderWatcher&& other) noexcept = default;
FolderWatcher::~FolderWatcher() = default;

bool folderWatchesReliable() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return !(ntdll && ::GetProcAddress(ntdll, "wine_get_version"));
}

Result<FolderWatcher> FolderWatcher::open() {
  return FolderWatcher(std::make_unique<State>());
}

Status FolderWatcher::add(const fs::path& dir) {
  if (watching(dir)) return {};
  if (state_->watches.size() >= MAXIMUM_WAIT_OBJECTS)
    return fail(dir.string() + ": too many folders watched");
  if (onNetworkDrive(dir))
    return fail(dir.string() + " is on a network drive, whose changes can't be watched");
  // Shared for deleting, so that a watched folder can still be removed or renamed.
  Handle folder(::CreateFileW(widePath(dir).c_str(), FILE_LIST_DIRECTORY,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
  if (!folder.valid()) return fail(dir.string() + ": " + lastError());
  Handle signal(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!signal.valid()) return fail(dir.string() + ": " + lastError());
  auto watch = std::make_unique<Watch>(dir, std::move(folder), std::move(signal));
  if (!watch->arm()) return fail(dir.string() + ": " + lastError());
  state_->watches.push_back(std::move(watch));
  return {};
}

bool FolderWatcher::watching(const fs::path& dir) const {
  return std::any_of(state_->watches.begin(), state_->watches.end(),
                     [&](const auto& watch) { return watch->dir == dir; });
}

FolderChanges FolderWatcher::wait(std::chrono::milliseconds timeout) {
  FolderChanges changes;
  auto& watches = state_->watches;
  DWORD wait = static_cast<DWORD>(std::max<std::int64_t>(0, timeout.count()));
  if (watches.empty()) {
    ::Sleep(wait);
    return changes;
  }
  std::vector<HANDLE> signals;
  for (const auto& watch : watches) signals.push_back(watch->signal.get());
  ::WaitForMultipleObjects(static_cast<DWORD>(signals.size()), signals.data(), FALSE, wait);
  for (auto watch = watches.begin(); watch != watches.end();) {
    // A folder moved away takes no notification of its own, and its watch follows it.
    Watch::Outcome outcome = (*watch)->stillAtItsPath() ? (*watch)->collect() : Watch::Outcome::Lost;
    switch (outcome) {
      case Watch::Outcome::Quiet:
        break;
      case Watch::Outcome::Changed:
        addOnce(changes.changed, (*watch)->dir);
        break;
      case Watch::Outcome::Overflow:
        changes.overflow = true;
        break;
      case Watch::Outcome::Lost:
        addOnce(changes.lost, (*watch)->dir);
        watch = watches.erase(watch);
        continue;
    }
    ++watch;
  }
  return changes;
}

}  // namespace vc
