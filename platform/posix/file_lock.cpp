#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

namespace vc {

// flock() belongs to the open file, so two holders in one process exclude each other too.
Result<FileLock> FileLock::take(const std::filesystem::path& lockFile, std::chrono::milliseconds wait) {
  int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail("open " + lockFile.string() + ": " + std::strerror(errno));
  FileLock lock(fd);
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR)
      return fail("lock " + lockFile.string() + ": " + std::strerror(errno));
    if (std::chrono::steady_clock::now() >= deadline)
      return fail("another copy of the program has held " + lockFile.filename().string() + " too long");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return lock;
}

void FileLock::release() {
  if (handle_ >= 0) ::close(static_cast<int>(std::exchange(handle_, -1)));
}

}  // namespace vc
