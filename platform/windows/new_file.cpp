// Files created new, never through a link: the temporary files of downloads and the engine.
#include "platform/fs.h"
#include "platform/windows/wide.h"

namespace vc {

// CREATE_NEW with FILE_FLAG_OPEN_REPARSE_POINT fails on any entry at the name, a link or a
// junction included, and never creates a link's target. The opened file is checked all the
// same: a name that is a reparse point is not ours to write.
Result<FileWriter> FileWriter::createNew(const fs::path& path, Access) {
  win::Handle file(::CreateFileW(win::widePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return fail("open " + path.string() + ": " + win::lastError());
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag))
    return fail("open " + path.string() + ": " + win::lastError());
  if (tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
    return fail("open " + path.string() + ": a link or folder is in the way");
  return FileWriter(reinterpret_cast<std::intptr_t>(file.release()), path);
}

bool processAlive(std::uint64_t id) {
  if (id == 0 || id > MAXDWORD) return false;
  win::Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id)));
  // Access denied: it runs, as another user.
  if (!process.valid()) return ::GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  return ::GetExitCodeProcess(process.get(), &code) && code == STILL_ACTIVE;
}

}  // namespace vc
