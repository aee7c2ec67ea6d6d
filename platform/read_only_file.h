// A file opened once for reading. Its status, its bytes and an upload of it all come from
// the one opened file: a name swapped meanwhile for another file or for a link changes
// nothing. Other programs may go on reading, writing, renaming and deleting the file while
// it is open (a spreadsheet saving over it, MetaTrader rewriting it).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/handle.h"

namespace vc {

class ReadOnlyFile {
 public:
  enum class Links { Follow, Refuse };

  // Fails with a sentence when the file can't be opened, is a link at its last step (with
  // Links::Refuse; the folders above it may be links: the user may have made them), or is
  // not a regular file (a folder, a device, a pipe). Opening never waits on a pipe.
  [[nodiscard]] static Result<ReadOnlyFile> open(const fs::path& path, Links links);

  ReadOnlyFile(ReadOnlyFile&& other) noexcept = default;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept = default;

  const fs::path& path() const { return path_; }

  // The opened file's status now: its size and modification time, whatever its name holds.
  FileStatus status() const;

  // Up to `size` bytes from `offset` on; 0 at the end of the file. Safe from several
  // threads at once: no position is shared.
  [[nodiscard]] Result<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t size) const;

 private:
  ReadOnlyFile(std::intptr_t handle, fs::path path) : handle_(handle), path_(std::move(path)) {}
  OwnedHandle handle_;  // the platform's file handle
  fs::path path_;
};

}  // namespace vc
