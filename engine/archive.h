// Reading the entries of an archive held in memory (tar, optionally gzip- or
// xz-compressed, and zip). The reader behind it is libarchive; another platform may put a
// reader of its own behind the same interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace vc {

struct ArchiveEntry {
  enum class Kind { File, Folder, Other };
  std::string name;  // as stored in the archive
  Kind kind = Kind::Other;
};

class ArchiveReader {
 public:
  virtual ~ArchiveReader() = default;
  // The next entry; false at the end of the archive.
  [[nodiscard]] virtual Result<bool> next(ArchiveEntry& entry) = 0;
  // The next piece of the current entry's content; empty at its end.
  [[nodiscard]] virtual Result<std::string> read() = 0;
};

// Opens the bytes, which must outlive the reader.
[[nodiscard]] Result<std::unique_ptr<ArchiveReader>> openArchive(std::string_view bytes);

}  // namespace vc
