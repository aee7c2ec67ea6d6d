// Folders and files that another program may have put there: nothing is followed through a
// link (a symbolic link, or on Windows any reparse point such as a junction), every read has
// a size limit checked on the opened file, and only regular files are read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/handle.h"

namespace vc {

// The text of a byte count for a sentence: "64 KB", "4 MB", "512 KB".
std::string sizeText(std::uint64_t bytes);

// The sentence of a file refused for its size: "the file is over 4 MB".
std::string tooLargeText(std::uint64_t limit);

// What a bounded read gives: the bytes, or why there are none.
struct BoundedRead {
  enum class Outcome { Read, TooLarge, Unreadable };
  Outcome outcome = Outcome::Unreadable;
  std::string bytes;       // when Read
  std::uint64_t size = 0;  // the size of the opened file (Read and TooLarge)
  std::string problem;     // a sentence when not Read

  bool read() const { return outcome == Outcome::Read; }
};

// A file of `size` bytes, over `limit`, refused unread: TooLarge.
BoundedRead tooLargeRead(std::uint64_t size, std::uint64_t limit);

// The outcome of a read that took up to `limit` + 1 bytes into `read.bytes`: TooLarge past
// the limit (the bytes dropped), else Read.
BoundedRead finishBoundedRead(BoundedRead read, std::uint64_t limit);

// Reads a regular file of at most `limit` bytes as readFile does (through a link, for the
// program's own files and the user's): a larger one is TooLarge, and no more than `limit` + 1
// bytes are read.
BoundedRead readWhole(const fs::path& path, std::uint64_t limit);

// The sentence of a file of ours left unread for its size: "<name>: the file is over 64 KB,
// so it isn't read; " and what follows from that.
std::string notReadForItsSize(std::string_view name, std::uint64_t limit, std::string_view then);

// Reads a regular file of at most `limit` bytes. The last step of the path is not followed
// when it is a link (the folders above it may be links: the user may have made them); a
// link, a folder, a device or a pipe is Unreadable, a file larger than `limit` TooLarge, and
// no more than `limit` + 1 bytes are ever read, however the file grows meanwhile.
BoundedRead readBounded(const fs::path& path, std::uint64_t limit);

// A folder opened once, without following a link at its last step, and the files inside it
// reached through that opened folder: a folder swapped for a link after it was opened
// changes nothing.
class Folder {
 public:
  // Fails with a sentence when the path is a link, not a folder, or can't be opened;
  // `linked` then says whether it was a link.
  [[nodiscard]] static Result<Folder> open(const fs::path& path, bool* linked = nullptr);

  Folder(Folder&& other) noexcept = default;
  Folder& operator=(Folder&& other) noexcept = default;

  const fs::path& path() const { return path_; }

  // The entries, sorted by name, each with its own status: a link is a link (isLink), never
  // the status of what it points to.
  [[nodiscard]] Result<std::vector<DirEntry>> list() const;

  // A regular file of this folder, as readBounded reads one.
  BoundedRead read(std::string_view name, std::uint64_t limit) const;

  // Replaces `name` whole: the bytes go to a new temporary file of this writer's own
  // (`<name>.<unique>.tmp`, never opened through a link), flushed, then renamed over `name`.
  [[nodiscard]] Status writeAtomic(std::string_view name, std::string_view bytes) const;

  // Removes the entry `name` (a link is removed itself, never what it points to).
  [[nodiscard]] Status remove(std::string_view name) const;

 private:
  Folder(std::intptr_t handle, fs::path path) : handle_(handle), path_(std::move(path)) {}
  OwnedHandle handle_;  // the platform's handle of the opened folder
  fs::path path_;
};

// A temporary name of this writer's own beside `name`: `<name>.<process>-<count>.tmp`.
std::string uniqueTempName(std::string_view name);

}  // namespace vc
