/*
 * Waits for the lock by trying again every few milliseconds, and moves the handle between objects
 * so that a single one of them releases it.
 */
#include "platform/file_lock.h"

#include <thread>
#include <utility>

namespace vc {

Result<FileLock> FileLock::take(const std::filesystem::path& lockFile, std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    // An error ends the wait at once; only a lock held by another is tried for again.
    VC_TRY_ASSIGN(auto taken, tryTake(lockFile));
    if (taken) return std::move(*taken);
    // Checked after the try, so a wait of 0 still makes one attempt.
    if (std::chrono::steady_clock::now() >= deadline) return fail(heldTooLong(lockFile));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // The lock held so far goes first, or its handle would be lost.
    release();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  release();
}

std::filesystem::path lockFileFor(const std::filesystem::path& file) {
  std::filesystem::path lock = file;
  lock += ".lock";
  return lock;
}

std::string heldTooLong(const std::filesystem::path& lockFile) {
  return "another copy of the program has held " + lockFile.filename().string() + " too long";
}

}  // namespace vc
