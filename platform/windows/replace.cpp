#include "platform/windows/replace.h"

#include <chrono>
#include <thread>
#include <vector>

namespace vc::win {

namespace {

// FileRenameInfoEx (Windows 10), which mingw-w64's headers name only for newer targets.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

constexpr int kAttempts = 50;
constexpr auto kPause = std::chrono::milliseconds(20);

// Another program has the target open without sharing delete; it may let go soon.
bool heldByAnother(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

// The system or the file system (FAT, a network share, Windows before 1809) has no POSIX rename.
bool noPosixRename(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
}

// The rename by handle wants the whole path of the target.
std::wstring fullPath(const std::wstring& path) {
  DWORD length = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  length = ::GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  full.resize(length);
  return full;
}

DWORD posixRename(HANDLE file, const std::wstring& target) {
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::copy(target.begin(), target.end(), rename->FileName);
  if (::SetFileInformationByHandle(file, kFileRenameInfoEx, rename, static_cast<DWORD>(buffer.size())))
    return 0;
  return ::GetLastError();
}

DWORD moveFile(const std::wstring& source, const std::wstring& target) {
  if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  return ::GetLastError();
}

// Without the POSIX rename, a file that others hold open (sharing delete) can still be moved
// away under a temporary name, and the new file moved into its place; the old one is then
// deleted, and goes once its last holder lets go. The name is missing for that moment only.
DWORD moveAside(const std::wstring& source, const std::wstring& target) {
  // A folder is never moved away, nor a file the user made read-only: only a file that
  // someone merely holds open.
  DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
    return ERROR_ACCESS_DENIED;
  std::wstring aside = uniqueTempName(fs::path(target), ".tmp").native();
  if (!::MoveFileExW(target.c_str(), aside.c_str(), 0)) return ::GetLastError();
  if (!::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
    DWORD error = ::GetLastError();
    // The old file back in its place, unless another writer's whole file took it meanwhile.
    if (!::MoveFileExW(aside.c_str(), target.c_str(), 0)) ::DeleteFileW(aside.c_str());
    return error;
  }
  ::DeleteFileW(aside.c_str());
  return 0;
}

}  // namespace

DWORD replaceByHandle(Handle& file, const std::wstring& source, const std::wstring& target) {
  std::wstring full = fullPath(target);
  bool posix = file.valid();
  for (int attempt = 0;; ++attempt) {
    DWORD error = posix ? posixRename(file.get(), full) : moveFile(source, target);
    if (posix && noPosixRename(error)) {
      posix = false;
      file.reset();  // MoveFileExW opens the file itself, which our handle would keep it from
      error = moveFile(source, target);
    }
    if (error == 0 || !heldByAnother(error)) return error;
    // A holder that lets go at once (a scanner, another writer's rename) is waited for first.
    if (!posix && attempt >= 2 && moveAside(source, target) == 0) return 0;
    if (attempt + 1 >= kAttempts) return error;
    std::this_thread::sleep_for(kPause);
  }
}

}  // namespace vc::win
