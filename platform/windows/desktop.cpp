#include "platform/desktop.h"

#include <sstream>

#include "platform/fs.h"
#include "platform/known_folders.h"
#include "platform/windows/wide.h"

// After <windows.h>, which they build on.
#include <objbase.h>
#include <shellapi.h>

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

namespace {

// Hands the address or folder to the Windows shell, which opens it with the user's handler,
// and says why when it can't (no program for that kind of address, a missing folder). The
// shell's own error box stays shut: the program says it in its own words. It returns once
// the handler has it, so a command that ends right after doesn't take the request along.
Status shellOpen(const std::string& target) {
  HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  std::wstring file = win::wide(target);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  bool opened = ::ShellExecuteExW(&info) != 0;
  DWORD error = ::GetLastError();
  if (SUCCEEDED(com)) ::CoUninitialize();
  if (!opened) return fail("couldn't open " + target + ": " + win::systemMessage(error));
  return {};
}

}  // namespace

Status openWithDefaultHandler(const std::string& address) {
  return shellOpen(address);
}

// Only a folder: the shell would run a program given in its place.
Status showFolder(const std::string& folder) {
  if (!dirExists(folder)) return fail("couldn't open " + folder + ": it isn't a folder");
  return shellOpen(folder);
}

}  // namespace vc
