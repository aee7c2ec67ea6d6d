/*
 * Opens a regular file and reads it by offset. After open has checked the descriptor, status and
 * readAt use it rather than the path, so renaming the file doesn't affect them.
 */
#include "platform/read_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/file_status.h"

namespace vc {

// O_NONBLOCK: opening a named pipe with no writer doesn't wait. O_NOFOLLOW refuses a link
// at the last step (ELOOP).
Result<ReadOnlyFile> ReadOnlyFile::open(const fs::path& path, Links links) {
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::Refuse ? O_NOFOLLOW : 0);
  OwnedHandle file(::open(path.c_str(), flags));
  if (!file.open()) {
    if (errno == ELOOP && links == Links::Refuse) return fail("read " + path.string() + ": is a link");
    return fail("open " + path.string() + ": " + std::strerror(errno));
  }
  // Asked of the descriptor, not the path, so the file checked is the one read. A read-only open
  // succeeds on a folder too.
  struct stat st;
  if (::fstat(static_cast<int>(file.get()), &st) != 0)
    return fail("read " + path.string() + ": " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return fail("read " + path.string() + ": is a directory");
  if (!S_ISREG(st.st_mode)) return fail("read " + path.string() + ": not a regular file");
  return ReadOnlyFile(file.release(), path);
}

FileStatus ReadOnlyFile::status() const {
  struct stat st;
  if (::fstat(static_cast<int>(handle_.get()), &st) != 0) return {};
  return statusOf(st);
}

// May return fewer bytes than asked; 0 for a non-zero size means end of file. pread leaves the
// file position alone, so calls don't depend on their order.
Result<std::size_t> ReadOnlyFile::readAt(std::uint64_t offset, char* buffer, std::size_t size) const {
  for (;;) {
    ssize_t n = ::pread(static_cast<int>(handle_.get()), buffer, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail("read " + path_.string() + ": " + std::strerror(errno));
  }
}

}  // namespace vc
