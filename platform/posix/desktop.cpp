#include "platform/desktop.h"

#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/fs.h"
#include "platform/known_folders.h"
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
  for (const char* name : {"microsoft-edge", "microsoft-edge-stable", "google-chrome", "google-chrome-stable",
                           "chromium", "chromium-browser"}) {
    std::string path = findOnPath(name);
    if (!path.empty()) found.push_back(path);
  }
  return found;
}

namespace {

// xdg-open hands the address to the desktop's handler and ends, with a status other than 0
// when none could take it (3: no handler found, 4: the handler failed). It may also stay
// for as long as a browser it started runs, so its verdict is awaited a few seconds only.
constexpr auto kVerdictTime = std::chrono::seconds(3);
constexpr auto kVerdictLook = std::chrono::milliseconds(20);

std::string openerFailure(int status) {
  switch (status) {
    case 3:
      return "xdg-open found no program to open it";
    case 4:
      return "the program xdg-open chose couldn't open it";
    default:
      return "xdg-open ended with status " + std::to_string(status);
  }
}

Status openWithXdgOpen(const std::string& what) {
  ProcessSpec spec;
  spec.program = "xdg-open";
  spec.args = {what};
  spec.quiet = true;
  VC_TRY_ASSIGN(std::shared_ptr<Process> opener, startProcess(spec));
  auto deadline = std::chrono::steady_clock::now() + kVerdictTime;
  while (opener->running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(kVerdictLook);
  if (opener->running()) {
    // Reap it in the background so that it never lingers as a zombie.
    std::thread([opener] { opener->wait(); }).detach();
    return {};
  }
  int status = opener->wait();
  if (status != 0) return fail(openerFailure(status));
  return {};
}

}  // namespace

Status openWithDefaultHandler(const std::string& address) {
  return openWithXdgOpen(address);
}

Status showFolder(const std::string& folder) {
  return openWithXdgOpen(folder);
}

}  // namespace vc
