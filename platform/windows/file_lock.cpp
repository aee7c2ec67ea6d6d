#include "platform/file_lock.h"

#include <thread>
#include <utility>

#include "platform/windows/wide.h"

namespace vc {

// LockFileEx belongs to the handle, so two holders in one process exclude each other too.
Result<FileLock> FileLock::take(const std::filesystem::path& lockFile, std::chrono::milliseconds wait) {
  HANDLE file = ::CreateFileW(win::widePath(lockFile).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail("open " + lockFile.string() + ": " + win::lastError());
  FileLock lock(reinterpret_cast<std::intptr_t>(file));
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    OVERLAPPED whole{};
    if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                     &whole))
      return lock;
    DWORD error = ::GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
      return fail("lock " + lockFile.string() + ": " + win::systemMessage(error));
    if (std::chrono::steady_clock::now() >= deadline)
      return fail("another copy of the program has held " + lockFile.filename().string() + " too long");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Closing the handle releases its lock.
void FileLock::release() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, -1)));
}

}  // namespace vc
