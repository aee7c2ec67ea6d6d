/*
 * Does file work on POSIX calls: status, listings, bounded reads, atomic replacement, renames and
 * a writer that syncs on close. Reads pass through openRegular, which yields a descriptor for
 * nothing but a regular file. Most failures come back as a Status or Result with the system's
 * message, while statPath answers with a default FileStatus and openRegularFile with nullptr. A
 * descriptor sits in a Descriptor while early returns are possible and is set to -1 there before
 * it is closed by hand or handed on.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/posix/descriptor.h"
#include "platform/posix/file_status.h"

namespace vc {

namespace {

std::string systemMessage(int error) {
  return std::strerror(error);
}

mode_t fileMode(Access access) {
  switch (access) {
    case Access::OwnerOnly:
      return 0600;
    case Access::Executable:
      return 0755;
    case Access::Default:
      break;
  }
  return 0644;
}

}  // namespace

std::uint64_t thisProcessId() {
  return static_cast<std::uint64_t>(::getpid());
}

// Follows links, so a link shows its target's status and isLink stays unset. A dangling link gives
// the same default status as a missing path.
FileStatus statPath(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return statusOf(st);
}

// The name filter runs before any stat, so unwanted entries cost no further system call; an empty
// filter takes all. The name given to visit points into readdir's entry: a visitor that keeps it
// must copy it.
Status forEachEntry(const fs::path& dir, const std::function<bool(std::string_view name)>& wanted,
                    const std::function<void(std::string_view name, const FileStatus&)>& visit) {
  DIR* handle = ::opendir(dir.c_str());
  if (!handle) return fail("open " + dir.string() + ": " + systemMessage(errno));
  int dirFd = ::dirfd(handle);
  while (dirent* entry = ::readdir(handle)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (wanted && !wanted(name)) continue;
    FileStatus status;
    struct stat st;
    // Follows links. If the target is gone the status stays default, but the entry is still
    // visited, with isLink set below.
    if (::fstatat(dirFd, entry->d_name, &st, 0) == 0) status = statusOf(st);
    // The entry type usually answers without another system call. Some file systems report
    // DT_UNKNOWN, and then the entry itself is examined without following it.
    status.isLink = entry->d_type == DT_LNK ||
                    (entry->d_type == DT_UNKNOWN &&
                     ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode));
    visit(name, status);
  }
  ::closedir(handle);
  return {};
}

namespace {

// Opens a regular file (or a link to one) for reading. O_NONBLOCK: opening a named pipe
// would otherwise wait for a writer; it changes nothing for a regular file, the only kind
// read. The opened file itself is checked, so nothing swapped in after a listing slips by.
Result<int> openRegular(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail("open " + path.string() + ": " + systemMessage(errno));
  Descriptor file{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail("read " + path.string() + ": " + systemMessage(errno));
  if (S_ISDIR(st.st_mode)) return fail("read " + path.string() + ": is a directory");
  if (!S_ISREG(st.st_mode)) return fail("read " + path.string() + ": not a regular file");
  // Passes ownership to the caller; otherwise the destructor would close the descriptor being
  // returned.
  file.fd = -1;
  return fd;
}

}  // namespace

std::FILE* openRegularFile(const fs::path& path) {
  auto fd = openRegular(path);
  if (!fd) return nullptr;
  std::FILE* stream = ::fdopen(*fd, "rb");
  // fdopen takes over the descriptor only when it succeeds; from then on fclose closes it.
  if (!stream) ::close(*fd);
  return stream;
}

// Returns at most limit bytes, fewer when the file ends first; an offset at or past the end gives
// an empty string, not a failure. With offset 10 and limit 100000, a full first read takes 65536
// bytes at 10 and the next asks for 34464 at 65546.
Result<std::string> readFileRange(const fs::path& path, std::uint64_t offset, std::uint64_t limit) {
  VC_TRY_ASSIGN(int fd, openRegular(path));
  Descriptor file{fd};
  std::string bytes;
  char buffer[65536];
  std::uint64_t position = offset;
  while (bytes.size() < limit) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, limit - bytes.size()));
    ssize_t n = ::pread(file.fd, buffer, want, static_cast<off_t>(position));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("read " + path.string() + ": " + systemMessage(errno));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    position += static_cast<std::uint64_t>(n);
  }
  return bytes;
}

Result<std::string> readFile(const fs::path& path) {
  return readFileRange(path, 0, UINT64_MAX);
}

// The temporary file is created new (never through a link, never over another writer's
// file), so two writers of one file at once each rename their own whole file.
Status writeFileAtomic(const fs::path& path, std::string_view bytes, Access access,
                       std::string_view tempSuffix) {
  mode_t mode = fileMode(access);
  fs::path temp;
  Descriptor file;
  for (int attempt = 0; file.fd < 0; ++attempt) {
    temp = uniqueTempName(path, tempSuffix);
    // A taken name (EEXIST) leads to a new one. Any other error, or the 101st taken name, gives
    // up.
    file.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (file.fd < 0 && (errno != EEXIST || attempt >= 100))
      return fail("write " + path.string() + ": " + systemMessage(errno));
  }
  auto failWrite = [&](const std::string& cause) {
    if (file.fd >= 0) ::close(std::exchange(file.fd, -1));
    ::unlink(temp.c_str());
    return fail("write " + path.string() + ": " + cause);
  };
  // The umask may have narrowed the mode given to open; this sets exactly 0600 or 0755. Default
  // access leaves the umask in force.
  if (access != Access::Default) ::fchmod(file.fd, mode);
  if (auto written = writeAll(file.fd, bytes); !written) return failWrite(written.error().message);
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (::fsync(file.fd) != 0) return failWrite(systemMessage(errno));
  // The field becomes -1 before close reports, so failWrite doesn't close the same number twice;
  // another thread may already have reused it.
  if (::close(std::exchange(file.fd, -1)) != 0) return failWrite(systemMessage(errno));
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    // Kept because unlink may overwrite errno.
    int error = errno;
    ::unlink(temp.c_str());
    return fail("replace " + path.string() + ": " + systemMessage(error));
  }
  // Make the rename itself durable.
  Descriptor dir{::open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  // A failure here isn't reported: the new file is already in place.
  if (dir.fd >= 0) ::fsync(dir.fd);
  return {};
}

Status makeDirs(const fs::path& dir, Access access) {
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) return fail("mkdir " + dir.string() + ": " + error.message());
  if (!dirExists(dir)) return fail("mkdir " + dir.string() + ": not a directory");
  // Applies to the last directory alone, even if it existed before; parents created on the way
  // keep their default mode.
  if (access == Access::OwnerOnly) ::chmod(dir.c_str(), 0700);
  return {};
}

// Replaces an existing target file, unlike moveNoReplace.
Status renameFile(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    return fail("rename " + from.string() + " " + to.string() + ": " + systemMessage(errno));
  return {};
}

Result<FileWriter> FileWriter::open(const fs::path& path, Mode mode, Access access) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::Append ? O_APPEND : O_TRUNC);
  int fd = ::open(path.c_str(), flags, fileMode(access));
  if (fd < 0) return fail("open " + path.string() + ": " + systemMessage(errno));
  if (access != Access::Default) ::fchmod(fd, fileMode(access));
  return FileWriter(fd, path);
}

Status FileWriter::write(std::string_view bytes) {
  if (!handle_.open()) return fail("write " + path_.string() + ": file already closed");
  if (auto written = writeAll(static_cast<int>(handle_.get()), bytes); !written)
    return fail("write " + path_.string() + ": " + written.error().message);
  return {};
}

// A second call finds no open handle and succeeds. The handle is released first, so the writer
// counts as closed even when syncing fails.
Status FileWriter::close() {
  if (!handle_.open()) return {};
  int fd = static_cast<int>(handle_.release());
  bool synced = ::fsync(fd) == 0;
  int error = errno;
  // The first cause wins: a close error is reported only if fsync went well.
  if (::close(fd) != 0 && synced) error = errno, synced = false;
  if (!synced) return fail("write " + path_.string() + ": " + systemMessage(error));
  return {};
}

// Works through a hard link, so both names must be on one file system.
Status moveNoReplace(const fs::path& from, const fs::path& to) {
  // link() refuses an existing target atomically; the old name goes only once the new one
  // is ours.
  if (::link(from.c_str(), to.c_str()) != 0)
    return fail("move " + from.string() + " " + to.string() + ": " + systemMessage(errno));
  // If the old name can't be removed, the new one is taken back, so that the file doesn't stay
  // under both.
  if (::unlink(from.c_str()) != 0) {
    int error = errno;
    ::unlink(to.c_str());
    return fail("move " + from.string() + " " + to.string() + ": " + systemMessage(error));
  }
  return {};
}

}  // namespace vc
