/*
 * Reads, lists, writes and removes files in a folder without following a link at the name it is
 * given. Folder::open holds a handle that keeps the folder in place, while the other Folder
 * methods reach entries through path_ and open files of their own. Reads pass through openNoFollow
 * and then readOpened, which judges the opened handle rather than the path, so the file checked is
 * the file read. Writes go to a uniquely named temporary file that takes the target's name only
 * once its bytes are flushed.
 */
#include "platform/opened_folder.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "platform/windows/replace.h"
#include "platform/windows/wide.h"

namespace vc {

using win::Handle;
using win::lastError;
using win::widePath;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

BoundedRead unreadable(std::string problem) {
  BoundedRead read;
  read.problem = std::move(problem);
  return read;
}

// Every reparse point counts, junctions as well as symbolic links.
bool isLink(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Reads an opened file whole when it is a regular file of at most `limit` bytes; stops at
// limit + 1 bytes if it grows while being read.
BoundedRead readOpened(HANDLE file, std::uint64_t limit, const std::string& label) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file, &info)) return unreadable(label + ": " + lastError());
  if (isLink(info.dwFileAttributes)) return unreadable(label + " is a link");
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || ::GetFileType(file) != FILE_TYPE_DISK)
    return unreadable(label + " is not a file");
  // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296 bytes.
  std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > limit) return tooLargeRead(size, limit);
  BoundedRead read;
  read.size = size;
  char buffer[65536];
  // The one byte asked for beyond the limit reveals growth. With limit 100 and a file of 100
  // bytes, the first read wants 101 and gets 100, the next wants 1 and gets 0, which ends the
  // loop. Had the file grown, 101 bytes would end it and finishBoundedRead would see more than the
  // limit.
  while (read.bytes.size() <= limit) {
    DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(sizeof buffer, limit + 1 - read.bytes.size()));
    DWORD got = 0;
    if (!::ReadFile(file, buffer, want, &got, nullptr)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return unreadable(label + ": " + lastError());
    }
    if (got == 0) break;
    read.bytes.append(buffer, got);
  }
  return finishBoundedRead(std::move(read), limit);
}

// FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, never what it points to.
Handle openNoFollow(const fs::path& path, DWORD access, DWORD creation, DWORD flags = 0) {
  return Handle(::CreateFileW(widePath(path).c_str(), access, kShareAll, nullptr, creation,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr));
}

// A link is a link, never the folder or the file it points to.
FileStatus statusOf(const WIN32_FIND_DATAW& found) {
  FileStatus status =
      win::fileStatus(found.dwFileAttributes, found.nFileSizeHigh, found.nFileSizeLow, found.ftLastWriteTime);
  // A link to a folder carries the directory attribute too, so the kind is overwritten here;
  // otherwise a caller that descends wherever isDir is set would walk through the link.
  if (isLink(found.dwFileAttributes)) {
    status.isLink = true;
    status.isDir = false;
    status.isRegular = false;
  }
  return status;
}

}  // namespace

// The process id keeps programs apart and the atomic counter keeps threads and calls apart: the
// first call for "order.txt" in process 4120 gives "order.txt.4120-1.tmp".
std::string uniqueTempName(std::string_view name) {
  static std::atomic<unsigned> count{0};
  return std::string(name) + "." + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++count) +
         ".tmp";
}

// Only a link at the last part of the path is refused; links among its parent folders are still
// followed.
BoundedRead readBounded(const fs::path& path, std::uint64_t limit) {
  Handle file = openNoFollow(path, GENERIC_READ, OPEN_EXISTING);
  if (!file.valid()) return unreadable("open " + path.string() + ": " + lastError());
  return readOpened(file.get(), limit, path.string());
}

// The folder stays open without FILE_SHARE_DELETE while the handle lives, so it can't be
// renamed away or swapped for a link meanwhile; the files inside are reached by its path.
Result<Folder> Folder::open(const fs::path& path, bool* linked) {
  if (linked) *linked = false;
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
  Handle folder(::CreateFileW(widePath(path).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder.valid()) return fail("open " + path.string() + ": " + lastError());
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(folder.get(), &info))
    return fail("open " + path.string() + ": " + lastError());
  if (isLink(info.dwFileAttributes)) {
    if (linked) *linked = true;
    return fail(path.string() + " is a link");
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return fail(path.string() + " is not a folder");
  return Folder(reinterpret_cast<std::intptr_t>(folder.release()), path);
}

Result<std::vector<DirEntry>> Folder::list() const {
  std::wstring pattern = widePath(path_ / L"*");
  WIN32_FIND_DATAW found;
  HANDLE search =
      ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return std::vector<DirEntry>{};
    return fail("open " + path_.string() + ": " + win::systemMessage(error));
  }
  std::vector<DirEntry> entries;
  do {
    std::wstring_view name = found.cFileName;
    // In a do-while, continue still evaluates the condition, so the search moves on.
    if (name == L"." || name == L"..") continue;
    entries.push_back({win::utf8(name), statusOf(found)});
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  // Ordered by UTF-8 bytes, so "B" comes before "a", whatever order the file system gives.
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

BoundedRead Folder::read(std::string_view name, std::uint64_t limit) const {
  return readBounded(path_ / std::string(name), limit);
}

Status Folder::writeAtomic(std::string_view name, std::string_view bytes) const {
  fs::path target = path_ / std::string(name);
  // Beside the target, so the rename stays on one volume and needs no copying.
  fs::path temp = path_ / uniqueTempName(name);
  // CREATE_NEW: a link (or anything else) already under the temporary name is never written through.
  Handle file = openNoFollow(temp, GENERIC_WRITE | DELETE, CREATE_NEW);
  if (!file.valid()) return fail("open " + temp.string() + ": " + lastError());
  // The cause is already text when this runs, so closing and deleting can't replace the error it
  // reports.
  auto failWrite = [&](const std::string& cause) {
    file.reset();
    ::DeleteFileW(widePath(temp).c_str());
    return fail("write " + temp.string() + ": " + cause);
  };
  // Flushed before the rename, so the target's name isn't given to bytes still waiting in the
  // system's cache.
  if (!win::writeAll(file.get(), bytes) || !::FlushFileBuffers(file.get())) return failWrite(lastError());
  if (DWORD error = win::replaceByHandle(file, widePath(temp), widePath(target))) {
    file.reset();
    ::DeleteFileW(widePath(temp).c_str());
    return fail("rename " + temp.string() + " " + target.string() + ": " + win::systemMessage(error));
  }
  return {};
}

// DeleteFileW removes a link itself; a folder (or a junction to one) is not removed.
Status Folder::remove(std::string_view name) const {
  fs::path file = path_ / std::string(name);
  // A name that doesn't exist is reported as a failure too.
  if (!::DeleteFileW(widePath(file).c_str())) return fail("remove " + file.string() + ": " + lastError());
  return {};
}

}  // namespace vc
