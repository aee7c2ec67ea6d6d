// Opening the web app, addresses and folders on the desktop.
#pragma once

#include <string>

#include "core/env.h"

namespace vc {

// Prints "Opening Velmora Charts…" and opens server + path in the app window.
[[nodiscard]] Status openApp(const Env& env, const std::string& path);

// The first browser that can show an app window, or empty.
std::string appBrowser();

// The address in an app window with the given browser profile, or in the default browser
// when no suitable browser is installed.
[[nodiscard]] Status openWindow(const std::string& address, const std::string& profileDir);

[[nodiscard]] Status openURL(const std::string& address);
[[nodiscard]] Status openPath(const std::string& folder);

}  // namespace vc
