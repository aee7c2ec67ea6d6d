// File operations that must behave the same on every platform: whole-file replacement,
// one status call per file, owner-only permissions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/handle.h"

namespace vc {

namespace fs = std::filesystem;

// Default: readable by all (0644, folders 0755); OwnerOnly: 0600/0700; Executable: 0755.
enum class Access { Default, OwnerOnly, Executable };

struct FileStatus {
  bool exists = false;
  bool isDir = false;
  // The entry itself is a link (set by Folder::list and forEachEntry; the rest of a
  // forEachEntry status is then the link target's).
  bool isLink = false;
  // A plain file of data (also through a link). Named pipes, devices and sockets are not:
  // reading one could wait for ever or never end.
  bool isRegular = false;
  std::uint64_t size = 0;
  std::int64_t mtimeNs = 0;  // modification time, nanoseconds since the Unix epoch
};

// One status call; follows links. A missing file is a status with exists == false.
FileStatus statPath(const fs::path& path);

// One entry of a folder listing, with the status taken in the same call where possible.
struct DirEntry {
  std::string name;
  FileStatus status;
};

// The entries of a folder sorted by name, without "." and "..".
[[nodiscard]] Result<std::vector<DirEntry>> listDir(const fs::path& dir);

// Calls `visit` for each entry of a folder in the order the system gives them, without "."
// and ".."; `name` is valid during the call only. For a look at many files that keeps
// neither names nor an order.
[[nodiscard]] Status forEachEntry(const fs::path& dir,
                                  const std::function<void(std::string_view name, const FileStatus&)>& visit);
// The same for the names that `wanted` takes only: the others cost no status call, so a
// folder that another program filled with other files is looked at for about the price of
// reading its names.
[[nodiscard]] Status forEachEntry(const fs::path& dir,
                                  const std::function<bool(std::string_view name)>& wanted,
                                  const std::function<void(std::string_view name, const FileStatus&)>& visit);

// Reading opens without waiting (a named pipe with no writer doesn't block) and checks the
// opened file itself: anything but a regular file (or a link to one) fails.
[[nodiscard]] Result<std::string> readFile(const fs::path& path);
// Reads at most `limit` bytes from `offset` on.
[[nodiscard]] Result<std::string> readFileRange(const fs::path& path, std::uint64_t offset,
                                                std::uint64_t limit);

// The file opened for reading as a stream, checked like readFile; nullptr when it can't
// be opened or isn't a regular file. The caller closes it.
std::FILE* openRegularFile(const fs::path& path);

// Writes `bytes` to a temporary file of its own beside `path` (uniqueTempName), flushes it
// to disk and renames it over `path`, so that a reader sees the old whole file or the new
// whole file, never a part, and two writers at once never share a temporary file.
[[nodiscard]] Status writeFileAtomic(const fs::path& path, std::string_view bytes,
                                     Access access = Access::Default, std::string_view tempSuffix = ".tmp");

// path + "." + the process's id and a count of this process + suffix: a name no other
// writer uses at the same moment. With the suffix ".tmp" it never ends in ".txt" or ".csv",
// so no reader of a folder takes it for one of its files.
fs::path uniqueTempName(const fs::path& path, std::string_view suffix);
std::uint64_t thisProcessId();
// The id of the process whose uniqueTempName(path, suffix) `name` is; none for any other name.
std::optional<std::uint64_t> uniqueTempWriter(const fs::path& path, std::string_view name,
                                              std::string_view suffix);
// False once the process of this id has ended (or never was).
bool processAlive(std::uint64_t id);

// Creates the folder with all missing parents.
[[nodiscard]] Status makeDirs(const fs::path& dir, Access access = Access::Default);

// Renames over an existing file.
[[nodiscard]] Status renameFile(const fs::path& from, const fs::path& to);

// Renames, failing when `to` exists already; of several processes moving the same file at
// once, exactly one succeeds (the way a file is claimed by one of several takers).
[[nodiscard]] Status moveNoReplace(const fs::path& from, const fs::path& to);

// A file written piece by piece, for content too large to hold whole: created (or
// truncated, or appended to) when opened, flushed to disk by close().
class FileWriter {
 public:
  enum class Mode { Truncate, Append };
  [[nodiscard]] static Result<FileWriter> open(const fs::path& path, Mode mode,
                                               Access access = Access::Default);
  // Creates the file, failing when anything at all is at `path` already (a file, a link, a
  // leftover): a file of ours is never written through a link another program put there,
  // nor over another writer's file.
  [[nodiscard]] static Result<FileWriter> createNew(const fs::path& path, Access access = Access::Default);
  FileWriter(FileWriter&& other) noexcept = default;
  FileWriter& operator=(FileWriter&& other) noexcept = default;
  [[nodiscard]] Status write(std::string_view bytes);
  [[nodiscard]] Status close();

 private:
  FileWriter(std::intptr_t handle, fs::path path) : handle_(handle), path_(std::move(path)) {}
  OwnedHandle handle_;  // the platform's file handle
  fs::path path_;
};

bool dirExists(const fs::path& path);
bool fileExists(const fs::path& path);

}  // namespace vc
