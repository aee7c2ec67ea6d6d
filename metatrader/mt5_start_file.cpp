#include "metatrader/mt5_start_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/signals.h"

namespace vc {

namespace {

using SteadyClock = std::chrono::steady_clock;

struct PendingFile {
  fs::path path;
  SteadyClock::time_point due;
};

// The start files of this run that wait for their deletion. Made once and never freed, so
// that the detached thread that deletes them can't outlive it.
struct StartFiles {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<PendingFile> files;
  std::shared_ptr<Console> console;  // of the run that wrote the newest one
  std::chrono::milliseconds lifetime = kStartFileLifetime;
  bool deleterRunning = false;
};

StartFiles& startFiles() {
  static auto* files = new StartFiles;
  return *files;
}

void removeQuietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

// The caller holds the lock.
void deleteDue(StartFiles& files, SteadyClock::time_point now) {
  std::erase_if(files.files, [&](const PendingFile& file) {
    if (file.due > now) return false;
    removeQuietly(file.path);
    return true;
  });
}

std::chrono::milliseconds lifetime() {
  auto& files = startFiles();
  std::lock_guard lock(files.mutex);
  return files.lifetime;
}

void deleteAllNow() {
  auto& files = startFiles();
  std::lock_guard lock(files.mutex);
  deleteDue(files, SteadyClock::time_point::max());
}

void runDeleter() {
  auto& files = startFiles();
  std::unique_lock lock(files.mutex);
  for (;;) {
    deleteDue(files, SteadyClock::now());
    if (files.files.empty()) {
      files.changed.wait(lock, [&] { return !files.files.empty(); });
      continue;
    }
    auto next = std::min_element(files.files.begin(), files.files.end(),
                                 [](const PendingFile& a, const PendingFile& b) { return a.due < b.due; });
    files.changed.wait_until(lock, next->due);
  }
}

}  // namespace

fs::path startFilePath(const Env& env) {
  return env.configDir / "mt5-start.ini";
}

Status writeStartFile(const Env& env, std::string_view text) {
  return writeFileAtomic(startFilePath(env), text, Access::OwnerOnly, ".tmp");
}

void deleteStartFileLater(const Env& env) {
  // A Ctrl+C or the console's closing must not end the program past the deletion.
  catchStopRequests();
  onConsoleClose(deleteAllNow);
  auto& files = startFiles();
  std::lock_guard lock(files.mutex);
  fs::path path = startFilePath(env);
  auto due = SteadyClock::now() + files.lifetime;
  std::erase_if(files.files, [&](const PendingFile& file) { return file.path == path; });
  files.files.push_back({path, due});
  files.console = env.console;
  if (!files.deleterRunning) {
    std::thread(runDeleter).detach();
    files.deleterRunning = true;
  }
  files.changed.notify_all();
}

void deleteStartFile(const Env& env) {
  auto& files = startFiles();
  std::lock_guard lock(files.mutex);
  fs::path path = startFilePath(env);
  std::erase_if(files.files, [&](const PendingFile& file) { return file.path == path; });
  removeQuietly(path);
}

void finishStartFiles() {
  auto& files = startFiles();
  SteadyClock::time_point latest{};
  std::shared_ptr<Console> console;
  {
    std::lock_guard lock(files.mutex);
    for (const auto& file : files.files) latest = std::max(latest, file.due);
    console = files.console;
  }
  auto left = std::chrono::ceil<std::chrono::milliseconds>(latest - SteadyClock::now());
  if (left.count() > 0 && !closeRequested()) {
    // The stop that ended the run is answered; only a further one cuts the wait short.
    clearStopRequest();
    auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
    console->line(fmt::format("Removing MetaTrader's sign-in file in {} s…", seconds));
    if (!closeRequested()) sleepUnlessStopped(left);
  }
  deleteAllNow();
}

void removeStaleStartFiles(const Env& env) {
  fs::path file = startFilePath(env);
  std::error_code error;
  auto status = fs::symlink_status(file, error);
  if (fs::is_symlink(status)) {
    removeQuietly(file);  // the program never makes one
  } else if (fs::is_regular_file(status)) {
    auto written = WallClock::time_point(
        std::chrono::duration_cast<WallClock::duration>(std::chrono::nanoseconds(statPath(file).mtimeNs)));
    if (env.now() - written > lifetime()) removeQuietly(file);
  }
  // A temporary file lives for the moment of one write: one that is there was left by a
  // writer that was killed, and holds the password as well.
  auto entries = listDir(env.configDir);
  if (!entries) return;
  std::string prefix = file.filename().string() + ".";
  for (const auto& entry : *entries)
    if (entry.name.starts_with(prefix) && entry.name.ends_with(".tmp"))
      removeQuietly(env.configDir / entry.name);
}

void setStartFileLifetimeForTests(std::chrono::milliseconds lifetime) {
  auto& files = startFiles();
  std::lock_guard lock(files.mutex);
  files.lifetime = lifetime;
}

}  // namespace vc
