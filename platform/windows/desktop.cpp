#include "platform/desktop.h"

#include <sstream>

#include "platform/folders.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace vc {

// Folders of the search path only, never the current folder: a program of the same name
// lying in the folder the user happens to be in is not started.
std::string findOnPath(const std::string& name) {
  bool hasExtension = name.find('.') != std::string::npos;
  std::stringstream path(envVar("PATH"));
  std::string dir;
  while (std::getline(path, dir, ';')) {
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
    if (dir.empty()) continue;
    fs::path candidate = fs::path(dir) / name;
    if (!hasExtension) candidate += ".exe";
    if (fileExists(candidate)) return candidate.string();
  }
  return {};
}

// Edge, then Chrome, each in the folders where their installers put them. A folder whose
// variable is not set is passed over rather than looked for relative to the current folder.
std::vector<std::string> appBrowserCandidates() {
  const std::pair<UserFolder, const char*> table[] = {
      {UserFolder::ProgramFilesX86, "Microsoft\\Edge\\Application\\msedge.exe"},
      {UserFolder::ProgramFiles, "Microsoft\\Edge\\Application\\msedge.exe"},
      {UserFolder::LocalAppData, "Microsoft\\Edge\\Application\\msedge.exe"},
      {UserFolder::ProgramFiles, "Google\\Chrome\\Application\\chrome.exe"},
      {UserFolder::ProgramFilesX86, "Google\\Chrome\\Application\\chrome.exe"},
      {UserFolder::LocalAppData, "Google\\Chrome\\Application\\chrome.exe"},
  };
  std::vector<std::string> candidates;
  for (const auto& [folder, below] : table) {
    std::string base = userFolder(folder);
    if (base.empty()) continue;
    candidates.push_back(base + (base.back() == '\\' ? "" : "\\") + below);
  }
  return candidates;
}

Status openWithDefaultHandler(const std::string& address) {
  return startDetached("rundll32", {"url.dll,FileProtocolHandler", address});
}

Status showFolder(const std::string& folder) {
  return startDetached("explorer", {folder});
}

}  // namespace vc
