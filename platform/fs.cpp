#include "platform/fs.h"

namespace vc {

bool dirExists(const fs::path& path) {
  auto status = statPath(path);
  return status.exists && status.isDir;
}

bool fileExists(const fs::path& path) {
  auto status = statPath(path);
  return status.exists && !status.isDir;
}

}  // namespace vc
