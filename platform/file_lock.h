// An exclusive lock across processes, for files that several copies of the program change
// by load, change and store (sent.json, signin.dat): held on a lock file beside the file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/error.h"

namespace vc {

class FileLock {
 public:
  // Takes the lock on `lockFile` (created owner-only when missing), waiting at most `wait`
  // for another holder. The system releases it when the holder ends, however it ends, so a
  // killed program leaves no lock behind.
  [[nodiscard]] static Result<FileLock> take(const std::filesystem::path& lockFile,
                                             std::chrono::milliseconds wait = std::chrono::seconds(10));
  // Takes the lock only when nobody holds it, without waiting: none while another holds it.
  // Anything at the name that is not a plain file (a link, a folder, a pipe) is no lock
  // file of ours: it is replaced by one, so that it can't keep the lock from being had.
  [[nodiscard]] static Result<std::optional<FileLock>> tryTake(const std::filesystem::path& lockFile);
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  ~FileLock();

 private:
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  void release();
  std::intptr_t handle_ = -1;  // the platform's handle of the open lock file
};

// The lock file that guards `file`: its name with ".lock" appended, in the same folder.
std::filesystem::path lockFileFor(const std::filesystem::path& file);

// The sentence for a lock that another holder kept past the wait.
std::string heldTooLong(const std::filesystem::path& lockFile);

}  // namespace vc
