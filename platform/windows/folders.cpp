/*
 * Tells the program about its Windows surroundings: environment, user folders, its own path and
 * its arguments. The system's wide-character calls supply the text and win::utf8 converts it for
 * the callers. User folders are looked up through envVar, where an unset variable and an empty one
 * look alike; userConfigDir turns that empty string into an error.
 */
#include "platform/folders.h"

#include <cstdlib>
#include <cwchar>

#include "platform/windows/wide.h"

// After <windows.h>, which it builds on.
#include <shellapi.h>

namespace vc {

std::string envVar(const char* name) {
  const wchar_t* value = ::_wgetenv(win::wide(name).c_str());
  return value ? win::utf8(value) : "";
}

std::vector<std::string> environmentEntries() {
  std::vector<std::string> entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (!block) return entries;
  // Entries lie end to end, each with its own terminator, and an empty one ends the block.
  for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1)
    entries.push_back(win::utf8(entry));
  ::FreeEnvironmentStringsW(block);
  return entries;
}

std::string userFolder(UserFolder which) {
  switch (which) {
    case UserFolder::AppData:
      return envVar("APPDATA");
    case UserFolder::LocalAppData:
      return envVar("LOCALAPPDATA");
    case UserFolder::Profile:
      return envVar("USERPROFILE");
    case UserFolder::ProgramFiles:
      return envVar("ProgramFiles");
    case UserFolder::ProgramFilesX86:
      return envVar("ProgramFiles(x86)");
  }
  return {};
}

std::string windowsProgramFolder(UserFolder which) {
  return userFolder(which);
}

std::string nativePathOf(const std::string& windowsPath) {
  return windowsPath;
}

std::string windowsPathOf(const std::string& nativePath) {
  return nativePath;
}

Result<std::string> userConfigDir() {
  std::string dir = userFolder(UserFolder::AppData);
  if (dir.empty()) return fail("%AppData% is not defined");
  return dir;
}

Result<std::string> executablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return fail("GetModuleFileName: " + win::lastError());
    // A path that doesn't fit is cut and the buffer's full size returned, so 260 means another try
    // with 520.
    if (length < buffer.size()) return win::utf8(std::wstring_view(buffer.data(), length));
    buffer.resize(buffer.size() * 2);
  }
}

std::string systemDrive() {
  wchar_t folder[MAX_PATH];
  UINT length = ::GetSystemWindowsDirectoryW(folder, MAX_PATH);
  // A result above MAX_PATH is the size needed, not a length; C:\Windows gives C:.
  if (length >= 2 && length < MAX_PATH && folder[1] == L':') return win::utf8(std::wstring_view(folder, 2));
  return "C:";
}

std::vector<std::string> programArguments(int, char**) {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  // Word 0 names the program itself, so the arguments start at 1.
  for (int i = 1; words && i < count; ++i) arguments.push_back(win::utf8(words[i]));
  if (words) ::LocalFree(words);
  return arguments;
}

}  // namespace vc
