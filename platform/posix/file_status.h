// The status of a file as one stat call gave it.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "platform/fs.h"

namespace vc {

// What `st` says: lstat's of a link is the link's own (isLink), stat's is its target's.
inline FileStatus statusOf(const struct stat& st) {
  FileStatus status;
  status.exists = true;
  status.isDir = S_ISDIR(st.st_mode);
  status.isLink = S_ISLNK(st.st_mode);
  status.isRegular = S_ISREG(st.st_mode);
  status.size = static_cast<std::uint64_t>(st.st_size);
  status.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return status;
}

}  // namespace vc
