#include "platform/fs.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/owner_only.h"
#include "platform/windows/replace.h"
#include "platform/windows/wide.h"

namespace vc {

using win::Handle;
using win::lastError;
using win::widePath;

namespace {

Handle openForReading(const fs::path& path) {
  return Handle(::CreateFileW(widePath(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Creates the folder after its missing parents.
bool createFolder(const std::wstring& name) {
  if (::CreateDirectoryW(name.c_str(), nullptr)) return true;
  DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS) return true;  // the caller checks that it is a folder
  if (error != ERROR_PATH_NOT_FOUND) return false;
  std::size_t cut = name.find_last_of(L"\\/");
  bool driveRoot =
      (cut == 2 && name[1] == L':') || (cut == 6 && name.starts_with(L"\\\\?\\") && name[5] == L':');
  if (cut == std::wstring::npos || cut == 0 || driveRoot) {
    ::SetLastError(error);
    return false;
  }
  if (!createFolder(name.substr(0, cut))) return false;
  return ::CreateDirectoryW(name.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

FileStatus statPath(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(widePath(path).c_str(), GetFileExInfoStandard, &data)) return {};
  return win::fileStatus(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);
}

Status forEachEntry(const fs::path& dir, const std::function<bool(std::string_view name)>& wanted,
                    const std::function<void(std::string_view name, const FileStatus&)>& visit) {
  std::wstring pattern = widePath(dir);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  HANDLE search =
      ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    // An existing empty folder (a drive root) finds nothing at all.
    if (error == ERROR_FILE_NOT_FOUND && dirExists(dir)) return {};
    return fail("open " + dir.string() + ": " + win::systemMessage(error));
  }
  std::string name;
  do {
    std::wstring_view wide = found.cFileName;
    if (wide == L"." || wide == L"..") continue;
    name = win::utf8(wide);
    if (wanted && !wanted(name)) continue;
    FileStatus status = win::fileStatus(found.dwFileAttributes, found.nFileSizeHigh, found.nFileSizeLow,
                                        found.ftLastWriteTime);
    status.isLink = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    visit(name, status);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return {};
}

Result<std::string> readFileRange(const fs::path& path, std::uint64_t offset, std::uint64_t limit) {
  if (dirExists(path)) return fail("read " + path.string() + ": is a directory");
  Handle file = openForReading(path);
  if (!file.valid()) return fail("open " + path.string() + ": " + lastError());
  // Checked on the opened handle: a name may stand for a device or a pipe.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK)
    return fail("read " + path.string() + ": not a regular file");
  std::string bytes;
  char buffer[65536];
  std::uint64_t position = offset;
  while (bytes.size() < limit) {
    DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(sizeof buffer, limit - bytes.size()));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, want, &got, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return fail("read " + path.string() + ": " + lastError());
    }
    if (got == 0) break;
    bytes.append(buffer, got);
    position += got;
  }
  return bytes;
}

// Opened with every share flag, as every file the program only reads: others may save,
// rename or delete it meanwhile.
std::FILE* openRegularFile(const fs::path& path) {
  if (dirExists(path)) return nullptr;
  Handle file = openForReading(path);
  // Checked on the opened file: a name may stand for a device or a pipe.
  if (!file.valid() || ::GetFileType(file.get()) != FILE_TYPE_DISK) return nullptr;
  int descriptor = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(file.get()), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) return nullptr;
  file.release();  // the descriptor owns it now
  std::FILE* stream = ::_fdopen(descriptor, "rb");
  if (!stream) ::_close(descriptor);
  return stream;
}

Result<std::string> readFile(const fs::path& path) {
  return readFileRange(path, 0, UINT64_MAX);
}

std::uint64_t thisProcessId() {
  return static_cast<std::uint64_t>(::GetCurrentProcessId());
}

// Files inherit the permissions of their folder, except owner-only ones: a portable copy's
// folder may be readable by every user of the PC. The temporary file is created new (never
// through a link, never over another writer's file), so two writers of one file at once each
// rename their own whole file; the rename keeps the file's own permissions.
Status writeFileAtomic(const fs::path& path, std::string_view bytes, Access access,
                       std::string_view tempSuffix) {
  win::OwnerOnlySecurity security(access == Access::OwnerOnly);
  std::wstring tempName;
  Handle file;
  for (int attempt = 0; !file.valid(); ++attempt) {
    tempName = widePath(uniqueTempName(path, tempSuffix));
    file.reset(::CreateFileW(tempName.c_str(), GENERIC_WRITE | DELETE, 0, security.get(), CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD error = ::GetLastError();
    if (!file.valid() && ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt >= 100))
      return fail("write " + path.string() + ": " + win::systemMessage(error));
  }
  auto failWrite = [&](const std::string& cause) {
    file.reset();
    ::DeleteFileW(tempName.c_str());
    return fail("write " + path.string() + ": " + cause);
  };
  if (!win::writeAll(file.get(), bytes) || !::FlushFileBuffers(file.get())) return failWrite(lastError());
  if (DWORD error = win::replaceByHandle(file, tempName, widePath(path))) {
    file.reset();
    ::DeleteFileW(tempName.c_str());
    return fail("replace " + path.string() + ": " + win::systemMessage(error));
  }
  return {};
}

// Folders take their parent's rights: the data folder holds the user's own files, which other
// programs of the PC (a backup, a search index) may read; owner-only files guard themselves.
Status makeDirs(const fs::path& dir, Access) {
  std::wstring name = widePath(dir);
  while (name.size() > 1 && (name.back() == L'\\' || name.back() == L'/')) name.pop_back();
  if (!createFolder(name)) return fail("mkdir " + dir.string() + ": " + lastError());
  if (!dirExists(dir)) return fail("mkdir " + dir.string() + ": not a directory");
  return {};
}

// A file is renamed through a handle of its own (a link itself, never what it points to),
// so that it replaces a target that others hold open; folders can't replace anything.
Status renameFile(const fs::path& from, const fs::path& to) {
  std::wstring source = widePath(from);
  auto failed = [&](const std::string& cause) {
    return fail("rename " + from.string() + " " + to.string() + ": " + cause);
  };
  if (dirExists(from)) {
    if (!::MoveFileExW(source.c_str(), widePath(to).c_str(), 0)) return failed(lastError());
    return {};
  }
  Handle file(::CreateFileW(source.c_str(), DELETE | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return failed(lastError());
  if (DWORD error = win::replaceByHandle(file, source, widePath(to)))
    return failed(win::systemMessage(error));
  return {};
}

// The file is opened for itself alone and renamed through that handle, without replacing:
// while one taker holds it the others can't open it, and once it is renamed its old name
// is gone, so exactly one of several takers wins.
Status moveNoReplace(const fs::path& from, const fs::path& to) {
  auto failed = [&](const std::string& cause) {
    return fail("move " + from.string() + " " + to.string() + ": " + cause);
  };
  Handle file(::CreateFileW(widePath(from).c_str(), DELETE | SYNCHRONIZE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return failed(lastError());
  std::wstring target = widePath(fs::absolute(to));
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::copy(target.begin(), target.end(), rename->FileName);
  if (!::SetFileInformationByHandle(file.get(), FileRenameInfo, rename, static_cast<DWORD>(buffer.size())))
    return failed(lastError());
  return {};
}

// Appends go through FILE_APPEND_DATA, so that pieces written by this program and by a
// child sharing the file (the engine's log) never overwrite each other.
Result<FileWriter> FileWriter::open(const fs::path& path, Mode mode, Access access) {
  bool append = mode == Mode::Append;
  win::OwnerOnlySecurity security(access == Access::OwnerOnly);  // for a file made new
  HANDLE file = ::CreateFileW(widePath(path).c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, security.get(),
                              append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail("open " + path.string() + ": " + lastError());
  return FileWriter(reinterpret_cast<std::intptr_t>(file), path);
}

Status FileWriter::write(std::string_view bytes) {
  if (!handle_.open()) return fail("write " + path_.string() + ": file already closed");
  if (!win::writeAll(reinterpret_cast<HANDLE>(handle_.get()), bytes))
    return fail("write " + path_.string() + ": " + lastError());
  return {};
}

Status FileWriter::close() {
  if (!handle_.open()) return {};
  HANDLE file = reinterpret_cast<HANDLE>(handle_.release());
  bool flushed = ::FlushFileBuffers(file) != 0;
  std::string cause = flushed ? std::string() : lastError();
  ::CloseHandle(file);
  if (!flushed) return fail("write " + path_.string() + ": " + cause);
  return {};
}

}  // namespace vc
