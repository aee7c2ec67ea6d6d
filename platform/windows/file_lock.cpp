#include "platform/file_lock.h"

#include <utility>

#include "platform/windows/wide.h"

namespace vc {

namespace {

// Whatever is at the name and isn't a plain file goes: a link or a junction itself (not
// what it points to); a folder is moved aside whole.
Status replaceOddEntry(const std::filesystem::path& lockFile) {
  const std::wstring& name = win::widePath(lockFile);
  DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  bool removed = true;
  if (link)
    removed = folder ? ::RemoveDirectoryW(name.c_str()) : ::DeleteFileW(name.c_str());
  else if (folder)
    return renameFile(lockFile, uniqueTempName(lockFile, ".old"));
  if (!removed) return fail("replace " + lockFile.string() + ": " + win::lastError());
  return {};
}

// FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, never what it points to; the opened
// file must then be a plain file.
Result<HANDLE> openLockFile(const std::filesystem::path& lockFile) {
  for (int attempt = 0;; ++attempt) {
    win::Handle file(::CreateFileW(win::widePath(lockFile).c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr));
    DWORD error = ::GetLastError();
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (file.valid() && ::GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
        ::GetFileType(file.get()) == FILE_TYPE_DISK)
      return file.release();
    if (file.valid()) error = ERROR_INVALID_FUNCTION;
    file.reset();
    // A folder can't be opened as a file at all.
    bool odd = error == ERROR_INVALID_FUNCTION || error == ERROR_ACCESS_DENIED;
    if (!odd || attempt >= 3) return fail("open " + lockFile.string() + ": " + win::systemMessage(error));
    VC_TRY(replaceOddEntry(lockFile));
  }
}

}  // namespace

// LockFileEx belongs to the handle, so two holders in one process exclude each other too.
Result<std::optional<FileLock>> FileLock::tryTake(const std::filesystem::path& lockFile) {
  VC_TRY_ASSIGN(HANDLE file, openLockFile(lockFile));
  FileLock lock(reinterpret_cast<std::intptr_t>(file));
  OVERLAPPED whole{};
  if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole))
    return std::optional<FileLock>(std::move(lock));
  DWORD error = ::GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return std::nullopt;
  return fail("lock " + lockFile.string() + ": " + win::systemMessage(error));
}

// Closing the handle releases its lock.
void FileLock::release() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, -1)));
}

}  // namespace vc
