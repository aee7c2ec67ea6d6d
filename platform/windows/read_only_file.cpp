/*
 * Opens an existing file for reading, checks it, and serves its status and reads at given offsets
 * from one handle. The checks in open ask the handle, not the path, so they hold for the very file
 * read later, even if its name changes hands meanwhile.
 */
#include "platform/read_only_file.h"

#include "platform/windows/wide.h"

namespace vc {

using win::Handle;
using win::lastError;
using win::widePath;

// Every share flag: an upload never keeps others from saving, renaming or deleting the file.
// FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which is then refused.
Result<ReadOnlyFile> ReadOnlyFile::open(const fs::path& path, Links links) {
  // FILE_FLAG_BACKUP_SEMANTICS opens a folder too, which is then refused by name.
  DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS |
                (links == Links::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  Handle file(::CreateFileW(widePath(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            flags, nullptr));
  if (!file.valid()) return fail("open " + path.string() + ": " + lastError());
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file.get(), &info))
    return fail("read " + path.string() + ": " + lastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && links == Links::Refuse)
    return fail("read " + path.string() + ": is a link");
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return fail("read " + path.string() + ": is a directory");
  if (::GetFileType(file.get()) != FILE_TYPE_DISK)
    return fail("read " + path.string() + ": not a regular file");
  // release gives the handle up to the returned object; on the failures above it stays with the
  // local Handle.
  return ReadOnlyFile(reinterpret_cast<std::intptr_t>(file.release()), path);
}

FileStatus ReadOnlyFile::status() const {
  BY_HANDLE_FILE_INFORMATION info;
  // A failed query gives a default FileStatus, not an error.
  if (!::GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_.get()), &info)) return {};
  return win::fileStatus(info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime);
}

Result<std::size_t> ReadOnlyFile::readAt(std::uint64_t offset, char* buffer, std::size_t size) const {
  OVERLAPPED at{};
  // The offset is split in two halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  // One call reads at most 1 GiB, so the count fits a DWORD; a larger request comes back short.
  DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 30));
  if (!::ReadFile(reinterpret_cast<HANDLE>(handle_.get()), buffer, want, &got, &at)) {
    // Reading at or past the end counts as success with 0 bytes.
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    return fail("read " + path_.string() + ": " + lastError());
  }
  return got;
}

}  // namespace vc
