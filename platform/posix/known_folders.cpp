// The Windows user folders as this system has them. The program's own files follow the
// XDG conventions; MetaTrader runs under Wine, so its folders are those of the Wine prefix.
#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace vc {

namespace {

std::string homeDir() {
  return envVar("HOME");
}

std::string userName() {
  std::string name = envVar("USER");
  if (!name.empty()) return name;
  // Reached only when USER is unset or empty. The entry points into storage that the next lookup
  // may overwrite, so the name is copied out at once.
  if (passwd* entry = ::getpwuid(::getuid())) return entry->pw_name;
  return "user";
}

// A variable set to the empty string counts as unset. With XDG_CONFIG_HOME unset and
// HOME=/home/ann the result is /home/ann/.config; without HOME as well it is empty. belowHome must
// start with a slash, as the two are joined as they stand.
std::string xdgFolder(const char* variable, const char* belowHome) {
  std::string value = envVar(variable);
  if (!value.empty()) return value;
  std::string home = homeDir();
  return home.empty() ? std::string() : home + belowHome;
}

std::string winePrefix() {
  std::string prefix = envVar("WINEPREFIX");
  if (!prefix.empty()) return prefix;
  std::string home = homeDir();
  return home.empty() ? std::string() : home + "/.wine";
}

}  // namespace

// Turns getenv's null into an empty string, so an unset variable and an empty one look the same to
// callers.
std::string envVar(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::vector<std::string> environmentEntries() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

std::string userFolder(UserFolder which) {
  switch (which) {
    case UserFolder::AppData:
      return xdgFolder("XDG_CONFIG_HOME", "/.config");
    case UserFolder::LocalAppData:
      return xdgFolder("XDG_DATA_HOME", "/.local/share");
    case UserFolder::Profile:
      return homeDir();
    case UserFolder::Documents:
      return homeDir().empty() ? std::string() : homeDir() + "/Documents";
    case UserFolder::ProgramFiles:
    case UserFolder::ProgramFilesX86:
      return windowsProgramFolder(which);
  }
  return {};
}

std::string windowsProgramFolder(UserFolder which) {
  std::string prefix = winePrefix();
  if (prefix.empty()) return {};
  std::string drive = prefix + "/drive_c";
  std::string user = drive + "/users/" + userName();
  switch (which) {
    case UserFolder::AppData:
      return user + "/AppData/Roaming";
    case UserFolder::LocalAppData:
      return user + "/AppData/Local";
    case UserFolder::Profile:
      return user;
    case UserFolder::Documents:
      return user + "/Documents";
    case UserFolder::ProgramFiles:
      return drive + "/Program Files";
    case UserFolder::ProgramFilesX86:
      return drive + "/Program Files (x86)";
  }
  return {};
}

Result<std::string> userConfigDir() {
  std::string dir = userFolder(UserFolder::AppData);
  if (dir.empty()) return fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return dir;
}

Result<std::string> executablePath() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n < 0) return fail(std::string("readlink /proc/self/exe: ") + std::strerror(errno));
  // readlink adds no terminating zero, so the length has to come from n.
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string systemDrive() {
  return {};
}

std::vector<std::string> programArguments(int argc, char** argv) {
  // Leaves out the program's name. When argc is 0 the start stays at argv, which gives an empty
  // list instead of a range that starts past its end.
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

// Z: stands for the root, C: for drive_c in the prefix, and other letters go through dosdevices:
// D:\data\a.csv ends in /dosdevices/d:/data/a.csv, and Z:\tmp becomes /tmp. A path without a drive
// letter comes back unchanged, backslashes included.
std::string nativePathOf(const std::string& windowsPath) {
  bool hasDrive = windowsPath.size() >= 2 && windowsPath[1] == ':' &&
                  std::isalpha(static_cast<unsigned char>(windowsPath[0]));
  if (!hasDrive) return windowsPath;
  // Wine names the entries in dosdevices in lower case, and the comparisons below count on it too.
  char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(windowsPath[0])));
  std::string rest = windowsPath.substr(2);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  if (drive == 'z') return rest.empty() ? "/" : rest;
  std::string base = drive == 'c' ? winePrefix() + "/drive_c" : winePrefix() + "/dosdevices/" + drive + ":";
  return base + rest;
}

// The path has to be absolute: /tmp/a becomes Z:\tmp\a, while a relative one would give Z:a, which
// Windows reads from that drive's current folder.
std::string windowsPathOf(const std::string& nativePath) {
  std::string out = "Z:" + nativePath;
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

}  // namespace vc
