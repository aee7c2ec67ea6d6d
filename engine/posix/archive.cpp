/*
 * Reads tar and zip archives held in memory through libarchive, one entry at a time. openArchive
 * sets up a handle and passes it to a reader; the caller then uses next to reach an entry and read
 * to take its data in pieces. Both work on the same handle, so read concerns the entry that next
 * reached last. libarchive doesn't copy the bytes, so they must outlive the reader.
 */
#include "engine/archive.h"

#include <archive.h>
#include <archive_entry.h>

namespace vc {

namespace {

class LibArchiveReader final : public ArchiveReader {
 public:
  explicit LibArchiveReader(struct archive* handle) : handle_(handle) {}
  ~LibArchiveReader() override { archive_read_free(handle_); }

  Result<bool> next(ArchiveEntry& entry) override {
    archive_entry* header = nullptr;
    int status = archive_read_next_header(handle_, &header);
    if (status == ARCHIVE_EOF) return false;
    // Error codes are negative, and a warning still comes with a usable header, so just the codes
    // below ARCHIVE_WARN fail.
    if (status < ARCHIVE_WARN) return fail(problem());
    // The UTF-8 name is null when it can't be converted; the raw name is tried next, then an empty
    // one.
    const char* name = archive_entry_pathname_utf8(header);
    if (!name) name = archive_entry_pathname(header);
    entry.name = name ? name : "";
    switch (archive_entry_filetype(header)) {
      case AE_IFREG:
        entry.kind = ArchiveEntry::Kind::File;
        break;
      case AE_IFDIR:
        entry.kind = ArchiveEntry::Kind::Folder;
        break;
      default:
        entry.kind = ArchiveEntry::Kind::Other;
        break;
    }
    // Hard links carry a regular file type in some formats but no data of their own.
    if (archive_entry_hardlink(header)) entry.kind = ArchiveEntry::Kind::Other;
    return true;
  }

  Result<std::string> read() override {
    std::string piece(64 * 1024, '\0');
    la_ssize_t got = archive_read_data(handle_, piece.data(), piece.size());
    if (got < 0) return fail(problem());
    // At the end of an entry got is 0, so the caller sees an empty string.
    piece.resize(static_cast<std::size_t>(got));
    return piece;
  }

 private:
  std::string problem() const {
    const char* text = archive_error_string(handle_);
    return std::string("the archive is damaged: ") + (text ? text : "unreadable");
  }

  struct archive* handle_;
};

}  // namespace

Result<std::unique_ptr<ArchiveReader>> openArchive(std::string_view bytes) {
  struct archive* handle = archive_read_new();
  if (!handle) return fail("the archive can't be read: out of memory");
  archive_read_support_filter_gzip(handle);
  archive_read_support_filter_xz(handle);
  archive_read_support_format_tar(handle);
  archive_read_support_format_zip(handle);
  // From here the reader owns the handle, so the failing return below frees it too, after the
  // error text has been copied.
  auto reader = std::make_unique<LibArchiveReader>(handle);
  if (archive_read_open_memory(handle, bytes.data(), bytes.size()) != ARCHIVE_OK) {
    const char* text = archive_error_string(handle);
    return fail(std::string("the archive is damaged: ") + (text ? text : "unreadable"));
  }
  return std::unique_ptr<ArchiveReader>(std::move(reader));
}

}  // namespace vc
