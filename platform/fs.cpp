#include "platform/fs.h"

#include <atomic>

namespace vc {

fs::path uniqueTempName(const fs::path& path, std::string_view suffix) {
  static std::atomic<std::uint64_t> count{0};
  fs::path temp = path;
  temp += "." + std::to_string(thisProcessId()) + "-" + std::to_string(++count) + std::string(suffix);
  return temp;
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
