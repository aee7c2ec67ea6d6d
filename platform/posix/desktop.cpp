#include "platform/desktop.h"

#include <unistd.h>

#include <sstream>

#include "platform/folders.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace vc {

std::string findOnPath(const std::string& name) {
  std::stringstream path(envVar("PATH"));
  std::string dir;
  while (std::getline(path, dir, ':')) {
    if (dir.empty()) continue;
    fs::path candidate = fs::path(dir) / name;
    if (fileExists(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

std::vector<std::string> appBrowserCandidates() {
  std::vector<std::string> found;
  for (const char* name : {"microsoft-edge", "microsoft-edge-stable", "google-chrome",
                           "google-chrome-stable", "chromium", "chromium-browser"}) {
    std::string path = findOnPath(name);
    if (!path.empty()) found.push_back(path);
  }
  return found;
}

Status openWithDefaultHandler(const std::string& address) {
  return startDetached("xdg-open", {address});
}

Status showFolder(const std::string& folder) { return startDetached("xdg-open", {folder}); }

}  // namespace vc
