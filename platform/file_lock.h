// An exclusive lock across processes, for files that several copies of the program change
// by load, change and store (sent.json, signin.dat): held on a lock file beside the file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "platform/error.h"

namespace vc {

class FileLock {
 public:
  // Takes the lock on `lockFile` (created owner-only when missing), waiting at most `wait`
  // for another holder. The system releases it when the holder ends, however it ends, so a
  // killed program leaves no lock behind.
  [[nodiscard]] static Result<FileLock> take(const std::filesystem::path& lockFile,
                                             std::chrono::milliseconds wait = std::chrono::seconds(10));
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

}  // namespace vc
