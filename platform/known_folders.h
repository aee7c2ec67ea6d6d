// Where the user's folders are and what the process knows of itself.
#pragma once

#include <string>
#include <vector>

#include "platform/fs.h"

namespace vc {

// The environment variable's value, empty when unset.
std::string envVar(const char* name);

// The whole environment of the process as NAME=value entries, in the system's order.
std::vector<std::string> environmentEntries();

// The Windows user folders the program relies on. On Windows they come from APPDATA,
// LOCALAPPDATA, USERPROFILE, ProgramFiles and ProgramFiles(x86), which Windows sets from its
// known folders; Documents, which has no variable, is the known folder wherever Windows put it
// (redirected, or backed up by OneDrive), or USERPROFILE's Documents when that variable names
// another profile (a test, a portable launcher). Elsewhere from the platform's own
// conventions (see posix/known_folders.cpp).
enum class UserFolder { AppData, LocalAppData, Profile, ProgramFiles, ProgramFilesX86, Documents };

// The folder for this program's own files; empty when the platform has none.
std::string userFolder(UserFolder which);

// The same folder as Windows programs see it (MetaTrader). On Windows this is
// userFolder(); on other systems, where MetaTrader runs under Wine, the folder inside
// the Wine prefix (WINEPREFIX, default ~/.wine).
std::string windowsProgramFolder(UserFolder which);

// A Windows path as this system reaches it: unchanged on Windows; elsewhere a path on a
// drive of the Wine prefix ("C:\\Program Files\\x" -> <prefix>/drive_c/Program Files/x).
std::string nativePathOf(const std::string& windowsPath);

// A path of this system as a Windows program sees it: unchanged on Windows; elsewhere the
// path on Wine's drive Z:, which maps the whole file system.
std::string windowsPathOf(const std::string& nativePath);

// The per-user configuration folder (APPDATA), or the platform's "%AppData% is not defined".
[[nodiscard]] Result<std::string> userConfigDir();

// The executable's own path.
[[nodiscard]] Result<std::string> executablePath();

// The program's command-line arguments after its own name, as UTF-8 texts.
std::vector<std::string> programArguments(int argc, char** argv);

// The system drive as the platform reports it ("C:"); empty where there are no drives.
std::string systemDrive();

}  // namespace vc
