/*
 * Reads and writes files in folders that other programs may change at the same time. A folder is
 * opened once, and listing, reading, writing and removing then go through its descriptor; its path
 * serves only for messages. Both kinds of bounded read, by path and by name in a folder, open with
 * the same flags and then share one routine that checks the opened file and collects its bytes.
 * Writes go to a uniquely named temporary file that is renamed over the target once its content is
 * on disk.
 */
#include "platform/opened_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/posix/descriptor.h"
#include "platform/posix/file_status.h"

namespace vc {

namespace {

// O_NOFOLLOW refuses a link at the last step; O_NONBLOCK keeps a pipe put there from
// holding the open until a writer comes.
constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

BoundedRead unreadable(std::string problem) {
  BoundedRead read;
  read.problem = std::move(problem);
  return read;
}

BoundedRead openFailed(const std::string& label) {
  // O_NOFOLLOW makes the open of a link fail with ELOOP, which would otherwise be reported as too
  // many levels of links.
  if (errno == ELOOP) return unreadable(label + " is a link");
  return unreadable("open " + label + ": " + std::strerror(errno));
}

// Reads an opened file whole when it is a regular file of at most `limit` bytes; stops at
// limit + 1 bytes if it grows while being read.
BoundedRead readOpened(int fd, std::uint64_t limit, const std::string& label) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return unreadable(label + ": " + std::strerror(errno));
  // The type is taken from the descriptor and not from the name, so it can't change between check
  // and read. A pipe, which O_NONBLOCK lets open, is turned away here.
  if (!S_ISREG(st.st_mode)) return unreadable(label + " is not a file");
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > limit) return tooLargeRead(size, limit);
  BoundedRead read;
  read.size = size;
  char buffer[65536];
  // Asks for one byte more than allowed, to notice growth. With a limit of 100 the first request
  // is for 101 bytes; a file of 100 gives 100, then a request for 1 byte meets the end. Had it
  // grown, 101 bytes would end the loop.
  while (read.bytes.size() <= limit) {
    std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, limit + 1 - read.bytes.size()));
    ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unreadable(label + ": " + std::strerror(errno));
    }
    if (n == 0) break;
    read.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return finishBoundedRead(std::move(read), limit);
}

}  // namespace

// The process id keeps programs apart and the counter keeps calls and threads within one apart.
// The first call for a.txt in process 12 gives a.txt.12-1.tmp.
std::string uniqueTempName(std::string_view name) {
  static std::atomic<unsigned> count{0};
  return std::string(name) + "." + std::to_string(::getpid()) + "-" + std::to_string(++count) + ".tmp";
}

BoundedRead readBounded(const fs::path& path, std::uint64_t limit) {
  Descriptor file{::open(path.c_str(), kReadFlags)};
  if (file.fd < 0) return openFailed(path.string());
  return readOpened(file.fd, limit, path.string());
}

Result<Folder> Folder::open(const fs::path& path, bool* linked) {
  if (linked) *linked = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Saved because lstat below may overwrite errno, and the message must tell why the open
    // failed.
    int error = errno;
    struct stat st;
    // The open's error can't settle this: with O_DIRECTORY, a link and a plain file may both give
    // ENOTDIR.
    bool isLink = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    if (linked) *linked = isLink;
    if (isLink) return fail(path.string() + " is a link");
    return fail("open " + path.string() + ": " + std::strerror(error));
  }
  return Folder(fd, path);
}

// Opening "." anew gives the listing a reading position of its own, so one listing doesn't move
// another's. After fdopendir succeeds the descriptor belongs to the DIR, and closedir closes it;
// only on failure is it closed by hand.
Result<std::vector<DirEntry>> Folder::list() const {
  // The listing reads a copy of the descriptor, so the folder's own stays as it is.
  int fd = ::openat(static_cast<int>(handle_.get()), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* handle = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!handle) {
    int error = errno;
    if (fd >= 0) ::close(fd);
    return fail("open " + path_.string() + ": " + std::strerror(error));
  }
  std::vector<DirEntry> entries;
  while (dirent* entry = ::readdir(handle)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    DirEntry out{std::string(name), {}};
    struct stat st;
    // Describes a link itself and not its target. An entry that vanishes before this call is still
    // listed, with its status left at the default.
    if (::fstatat(::dirfd(handle), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) out.status = statusOf(st);
    entries.push_back(std::move(out));
  }
  ::closedir(handle);
  // readdir promises no order, so the sort makes listings repeatable.
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

// The name is meant to be one inside the folder: openat ignores the folder when it gets an
// absolute path.
BoundedRead Folder::read(std::string_view name, std::uint64_t limit) const {
  std::string label = (path_ / name).string();
  Descriptor file{::openat(static_cast<int>(handle_.get()), std::string(name).c_str(), kReadFlags)};
  if (file.fd < 0) return openFailed(label);
  return readOpened(file.fd, limit, label);
}

// The order matters: write, fsync, rename, then fsync of the folder. The rename swaps the entry in
// one step, so readers see the old file or the whole new one, and a link at the target name is
// itself replaced.
Status Folder::writeAtomic(std::string_view name, std::string_view bytes) const {
  int dir = static_cast<int>(handle_.get());
  std::string target(name);
  std::string temp = uniqueTempName(name);
  // Takes the error as a value, because unlinkat may change errno before the message is built.
  auto failed = [&](const std::string& what, int error) {
    ::unlinkat(dir, temp.c_str(), 0);
    return fail(what + " " + (path_ / temp).string() + ": " + std::strerror(error));
  };
  {
    // O_EXCL: a link (or anything else) already under the temporary name is never written through.
    Descriptor file{::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
    // Nothing is unlinked here: if the name was taken, the entry belongs to someone else.
    if (file.fd < 0) return fail("open " + (path_ / temp).string() + ": " + std::strerror(errno));
    if (auto written = writeAll(file.fd, bytes); !written) {
      ::unlinkat(dir, temp.c_str(), 0);
      return fail("write " + (path_ / temp).string() + ": " + written.error().message);
    }
    // Without this a crash after the rename could leave the target name on a file whose bytes had
    // not reached the disk.
    if (::fsync(file.fd) != 0) return failed("write", errno);
  }
  if (::renameat(dir, temp.c_str(), dir, target.c_str()) != 0) return failed("rename", errno);
  ::fsync(dir);
  return {};
}

// unlinkat with no flags removes a link and not what it points to, and fails on a folder.
Status Folder::remove(std::string_view name) const {
  if (::unlinkat(static_cast<int>(handle_.get()), std::string(name).c_str(), 0) != 0)
    return fail("remove " + (path_ / name).string() + ": " + std::strerror(errno));
  return {};
}

}  // namespace vc
