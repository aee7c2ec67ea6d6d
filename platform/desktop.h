// Opening things on the user's desktop.
#pragma once

#include <string>
#include <vector>

#include "platform/error.h"

namespace vc {

// Opens the address with the user's default handler (the default browser for web
// addresses), without waiting.
[[nodiscard]] Status openWithDefaultHandler(const std::string& address);

// Shows the folder in the file manager, without waiting.
[[nodiscard]] Status showFolder(const std::string& folder);

// The browsers that can show an app window, in the order to try them. On Windows: Edge
// under ProgramFiles(x86), ProgramFiles and LOCALAPPDATA, then Chrome under ProgramFiles,
// ProgramFiles(x86) and LOCALAPPDATA. Elsewhere: Edge, Chrome and Chromium on the search path.
std::vector<std::string> appBrowserCandidates();

// Finds a program by bare name on the search path; empty when there is none.
std::string findOnPath(const std::string& name);

}  // namespace vc
