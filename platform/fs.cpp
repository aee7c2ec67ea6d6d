#include "platform/fs.h"

#include <algorithm>
#include <atomic>

namespace vc {

// A file name may be 255 bytes (UTF-16 units on Windows) long; a long name is cut, at the
// start of a character, so that the temporary name still fits.
fs::path uniqueTempName(const fs::path& path, std::string_view suffix) {
  constexpr std::size_t kLongestName = 255;
  static std::atomic<std::uint64_t> count{0};
  std::string unique = "." + std::to_string(thisProcessId()) + "-" + std::to_string(++count) + std::string(suffix);
  std::string name = path.filename().string();
  if (name.size() + unique.size() > kLongestName) {
    std::size_t keep = kLongestName - unique.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    name.resize(keep);
  }
  return path.parent_path() / (name + unique);
}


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
