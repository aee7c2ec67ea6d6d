#include "platform/known_folders.h"

#include <cstdlib>
#include <cwchar>

#include "platform/windows/wide.h"

// After <windows.h>, which they build on.
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

namespace vc {

// From the process's own environment block: the C runtime's wide copy is made once at the
// start, through the ANSI code page, which loses every letter outside it ("Дмитрий").
std::string envVar(const char* name) {
  std::wstring key = win::wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    DWORD length = ::GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return {};  // unset, or set to nothing
    if (length < value.size()) return win::utf8(std::wstring_view(value.data(), length));
    value.resize(length);  // the length it needs, its end included
  }
}

std::vector<std::string> environmentEntries() {
  std::vector<std::string> entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (!block) return entries;
  for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1)
    entries.push_back(win::utf8(entry));
  ::FreeEnvironmentStringsW(block);
  return entries;
}

namespace {

// Where Windows keeps the folder now; empty when it has none.
std::string knownFolder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  std::string folder;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path)
    folder = win::utf8(path);
  ::CoTaskMemFree(path);
  return folder;
}

bool sameFolder(const std::string& a, const std::string& b) {
  return ::CompareStringOrdinal(win::wide(a).c_str(), -1, win::wide(b).c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The known Documents folder belongs to the profile Windows knows; a USERPROFILE set to
// another folder means that profile's Documents.
std::string documentsFolder() {
  std::string profile = envVar("USERPROFILE");
  if (!profile.empty() && !sameFolder(profile, knownFolder(FOLDERID_Profile)))
    return (fs::path(profile) / "Documents").string();
  return knownFolder(FOLDERID_Documents);
}

}  // namespace

// Windows sets these variables at logon from the known folders, redirected ones included;
// Documents has no variable.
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
    case UserFolder::Documents:
      return documentsFolder();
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
    if (length < buffer.size()) return win::utf8(std::wstring_view(buffer.data(), length));
    buffer.resize(buffer.size() * 2);
  }
}

std::string systemDrive() {
  wchar_t folder[MAX_PATH];
  UINT length = ::GetSystemWindowsDirectoryW(folder, MAX_PATH);
  if (length >= 2 && length < MAX_PATH && folder[1] == L':') return win::utf8(std::wstring_view(folder, 2));
  return "C:";
}

std::vector<std::string> programArguments(int, char**) {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; words && i < count; ++i) arguments.push_back(win::utf8(words[i]));
  if (words) ::LocalFree(words);
  return arguments;
}

}  // namespace vc
