#include "metatrader/mt5_start_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/numbers.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "time/clock.h"

namespace vc {

namespace {

using namespace std::chrono_literals;

// A start file that can't go at once (a terminal holding it open) is tried again a few
// times. On Windows a delete while others hold the file, sharing its deletion, marks it to
// go when the last of them closes it; one held without that sharing can only be tried again.
constexpr int kDeleteTries = 5;
constexpr auto kBetweenTries = 100ms;
// The remover, having no console to say anything on, keeps trying for longer.
constexpr int kRemoverTries = 60;
constexpr auto kBetweenRemoverTries = 1s;
// How often the remover looks whether the file is still there.
constexpr auto kRemoverLook = 250ms;
// A clock set back makes a fresh file look dated ahead; more than this counts as a leftover.
constexpr auto kAheadOfTheClock = 1min;

struct PendingFile {
  fs::path path;
  SteadyClock::time_point due;
};

struct Unremoved {
  fs::path path;
  std::string reason;
};

Status removeFromDisk(const fs::path& file) {
  std::error_code error;
  fs::remove(file, error);  // a file that is gone already is no error
  if (error) return fail(error.message());
  return {};
}

// The start files of this run that wait for their deletion. Made once and never freed, so
// that the detached thread that deletes them can't outlive it.
struct StartFiles {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<PendingFile> files;
  std::vector<Unremoved> unremoved;  // deletions that failed
  std::shared_ptr<Console> console;  // of the run that wrote the newest one
  std::chrono::milliseconds lifetime = kStartFileLifetime;
  bool deleterRunning = false;
  FileRemover remover = removeFromDisk;
};

StartFiles& startFiles() {
  static auto* files = new StartFiles;
  return *files;
}

// The caller holds the lock.
void removeOrNote(StartFiles& files, const fs::path& path) {
  Status removed;
  for (int tries = 0; tries < kDeleteTries; ++tries) {
    if (tries > 0) std::this_thread::sleep_for(kBetweenTries);
    removed = files.remover(path);
    if (removed) break;
  }
  std::erase_if(files.unremoved, [&](const Unremoved& file) { return file.path == path; });
  if (!removed) files.unremoved.push_back({path, removed.error().message});
}

// The caller holds the lock.
void deleteDue(StartFiles& files, SteadyClock::time_point now) {
  std::vector<fs::path> due;
  std::erase_if(files.files, [&](const PendingFile& file) {
    if (file.due > now) return false;
    due.push_back(file.path);
    return true;
  });
  for (const auto& path : due) removeOrNote(files, path);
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

// The modification time that tells this start file from a later one at the same path.
std::optional<std::int64_t> writtenNs(const fs::path& file) {
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(file, error))) return std::nullopt;
  FileStatus status = statPath(file);
  if (!status.exists) return std::nullopt;
  return status.mtimeNs;
}

// Starts the remover for each start file whose time isn't up; the files it took over are
// no longer this run's to wait for.
void handOver(StartFiles& files) {
  std::vector<PendingFile> pending;
  {
    std::lock_guard lock(files.mutex);
    pending = files.files;
  }
  for (const auto& file : pending) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(file.due - SteadyClock::now());
    auto written = writtenNs(file.path);
    if (left.count() <= 0 || !written) continue;  // deleted below
    auto started = startSelfDetached(
        {kStartFileRemoverWord, file.path.string(), std::to_string(left.count()), std::to_string(*written)});
    if (!started) continue;
    std::lock_guard lock(files.mutex);
    std::erase_if(files.files, [&](const PendingFile& mine) { return mine.path == file.path; });
  }
}

void waitOut(StartFiles& files, const std::shared_ptr<Console>& console) {
  SteadyClock::time_point latest{};
  {
    std::lock_guard lock(files.mutex);
    for (const auto& file : files.files) latest = std::max(latest, file.due);
  }
  auto left = std::chrono::ceil<std::chrono::milliseconds>(latest - SteadyClock::now());
  if (left.count() <= 0 || closeRequested()) return;
  // The stop that ended the run is answered; only a further one cuts the wait short.
  clearStopRequest();
  auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
  console->line(fmt::format("Removing MetaTrader's sign-in file in {} s…", seconds));
  if (!closeRequested()) sleepUnlessStopped(left);
}

void sayUnremoved(StartFiles& files, const std::shared_ptr<Console>& console) {
  std::vector<Unremoved> unremoved;
  {
    std::lock_guard lock(files.mutex);
    unremoved.swap(files.unremoved);  // each is named once
  }
  for (const auto& file : unremoved) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(file.path, error))) continue;
    std::string text = fmt::format(
        "✗ couldn't remove MetaTrader's sign-in file {}: {}. Delete it yourself; it holds your MetaTrader "
        "password.",
        file.path.string(), file.reason);
    if (console)
      console->line(text);
    else
      std::cout << text << "\n" << std::flush;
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
  files.console = env.console;
  removeOrNote(files, path);
}

void finishStartFiles(StartFileEnd end) {
  auto& files = startFiles();
  std::shared_ptr<Console> console;
  {
    std::lock_guard lock(files.mutex);
    console = files.console;
  }
  if (end == StartFileEnd::HandOver && !closeRequested()) handOver(files);
  waitOut(files, console);
  deleteAllNow();
  sayUnremoved(files, console);
}

void removeStaleStartFiles(const Env& env) {
  fs::path file = startFilePath(env);
  std::error_code error;
  auto status = fs::symlink_status(file, error);
  if (fs::is_symlink(status)) {
    (void)removeFromDisk(file);  // the program never makes one
  } else if (fs::is_regular_file(status)) {
    auto written = WallClock::time_point(
        std::chrono::duration_cast<WallClock::duration>(std::chrono::nanoseconds(statPath(file).mtimeNs)));
    auto age = env.now() - written;
    if (age > lifetime() || -age > kAheadOfTheClock) (void)removeFromDisk(file);
  }
  // A temporary file lives for the moment of one write: one that is there was left by a
  // writer that was killed, and holds the password as well.
  auto entries = listDir(env.configDir);
  if (!entries) return;
  std::string prefix = file.filename().string() + ".";
  for (const auto& entry : *entries)
    if (entry.name.starts_with(prefix) && entry.name.ends_with(".tmp"))
      (void)removeFromDisk(env.configDir / entry.name);
}

int runStartFileRemover(const std::vector<std::string>& words) {
  if (words.size() != 3) return 2;
  fs::path path = words[0];
  auto left = parseInteger(words[1]);
  auto written = parseInteger(words[2]);
  // Only ever a start file, within a start file's time.
  if (path.filename() != "mt5-start.ini" || !left || !written || *left < 0 ||
      *left > std::chrono::milliseconds(std::chrono::hours(1)).count())
    return 2;
  auto due = SteadyClock::now() + std::chrono::milliseconds(*left);
  auto same = [&] { return writtenNs(path) == *written; };
  for (auto now = SteadyClock::now(); now < due; now = SteadyClock::now()) {
    if (!same()) return 0;
    std::this_thread::sleep_for(std::min<SteadyClock::duration>(kRemoverLook, due - now));
  }
  for (int tries = 0; tries < kRemoverTries && same(); ++tries) {
    if (tries > 0) std::this_thread::sleep_for(kBetweenRemoverTries);
    if (removeFromDisk(path)) return 0;
  }
  return 0;
}

void setStartFileLifetimeForTests(std::chrono::milliseconds lifetime) {
  auto& files = startFiles();
  std::lock_guard lock(files.mutex);
  files.lifetime = lifetime;
}

void setStartFileRemoverForTests(FileRemover remover) {
  auto& files = startFiles();
  std::lock_guard lock(files.mutex);
  files.remover = remover ? std::move(remover) : FileRemover(removeFromDisk);
}

}  // namespace vc
