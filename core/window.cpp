/*
 * Opens pages in an app-style browser window, or with the system's default handler when no
 * candidate browser exists.
 */
#include "core/window.h"

#include <iostream>

#include "platform/desktop.h"
#include "platform/process.h"

namespace vc {

Status openApp(const Env& env, const std::string& path) {
  // Flushed so that the line shows before the browser starts.
  env.out() << "Opening Velmora Charts…\n" << std::flush;
  // The two parts are joined as they are, so `path` has to bring its own slash.
  return openWindow(env.server + path, env.browserProfile().string());
}

std::string appBrowser() {
  // The order of the candidates is the order of preference.
  for (const std::string& candidate : appBrowserCandidates())
    if (fileExists(candidate)) return candidate;
  return {};
}

Status openWindow(const std::string& address, const std::string& profileDir) {
  std::string browser = appBrowser();
  // The default handler gets just the address; `profileDir` has no effect here.
  if (browser.empty()) return openURL(address);
  return startDetached(browser, {"--app=" + address, "--user-data-dir=" + profileDir, "--no-first-run",
                                 "--no-default-browser-check", "--window-size=1440,900"});
}

Status openURL(const std::string& address) {
  return openWithDefaultHandler(address);
}

Status openPath(const std::string& folder) {
  if (folder.empty()) return fail("no folder");
  return showFolder(folder);
}

}  // namespace vc
