#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/fs.h"

namespace vc {

namespace {

std::string failure(const char* what, const std::filesystem::path& lockFile, int error) {
  return std::string(what) + " " + lockFile.string() + ": " + std::strerror(error);
}

// Whatever is at the name and isn't a plain file goes: a link itself (not what it points
// to), a pipe, a socket; a folder is moved aside whole. Only what is still not a plain file
// is touched, so a lock file that another copy made meanwhile stays.
Status replaceOddEntry(const std::filesystem::path& lockFile) {
  struct stat st;
  if (::lstat(lockFile.c_str(), &st) != 0) return {};
  if (S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return renameFile(lockFile, uniqueTempName(lockFile, ".old"));
  if (::unlink(lockFile.c_str()) != 0 && errno != ENOENT) return fail(failure("replace", lockFile, errno));
  return {};
}

// O_NOFOLLOW refuses a link and O_NONBLOCK keeps a pipe from waiting; the opened file
// itself must be a plain file.
Result<int> openLockFile(const std::filesystem::path& lockFile) {
  for (int attempt = 0;; ++attempt) {
    int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    int error = errno;
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
    if (fd >= 0) ::close(fd), error = EINVAL;
    bool odd = error == ELOOP || error == EISDIR || error == ENXIO || error == EINVAL || error == EOPNOTSUPP;
    if (!odd || attempt >= 3) return fail(failure("open", lockFile, error));
    VC_TRY(replaceOddEntry(lockFile));
  }
}

}  // namespace

// flock() belongs to the open file, so two holders in one process exclude each other too.
Result<std::optional<FileLock>> FileLock::tryTake(const std::filesystem::path& lockFile) {
  VC_TRY_ASSIGN(int fd, openLockFile(lockFile));
  FileLock lock(fd);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::nullopt;
    return fail(failure("lock", lockFile, errno));
  }
  return std::optional<FileLock>(std::move(lock));
}

void FileLock::release() {
  if (handle_ >= 0) ::close(static_cast<int>(std::exchange(handle_, -1)));
}

}  // namespace vc
