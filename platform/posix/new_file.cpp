// Files created new, never through a link: the temporary files of downloads and the engine.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs.h"

namespace vc {

Result<FileWriter> FileWriter::createNew(const fs::path& path, Access access) {
  mode_t mode = access == Access::OwnerOnly ? 0600 : access == Access::Executable ? 0755 : 0644;
  // O_EXCL fails on any entry at the name, a link included, even one to nowhere.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return fail("open " + path.string() + ": " + std::strerror(errno));
  if (access != Access::Default) ::fchmod(fd, mode);
  return FileWriter(fd, path);
}

bool processAlive(std::uint64_t id) {
  if (id == 0 || id > static_cast<std::uint64_t>(INT32_MAX)) return false;
  // EPERM: it runs, as another user.
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

}  // namespace vc
