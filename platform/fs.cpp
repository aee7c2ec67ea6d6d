#include "platform/fs.h"

#include <algorithm>

namespace vc {

Result<std::vector<DirEntry>> listDir(const fs::path& dir) {
  std::vector<DirEntry> entries;
  VC_TRY(forEachEntry(dir, [&](std::string_view name, const FileStatus& status) {
    entries.push_back({std::string(name), status});
  }));
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

bool dirExists(const fs::path& path) {
  auto status = statPath(path);
  return status.exists && status.isDir;
}

bool fileExists(const fs::path& path) {
  auto status = statPath(path);
  return status.exists && !status.isDir;
}

}  // namespace vc
