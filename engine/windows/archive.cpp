// The archive reader of the Windows build, over zlib (Debian's libz-mingw-w64-dev): a
// gzip-compressed or plain tar (the data engine) and a zip (Node's Windows release).
#include "engine/archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "core/numbers.h"

namespace vc {

namespace {

// The most that read() hands out at once. An empty piece means the entry's end, so a reader must
// not return one earlier.
constexpr std::size_t kPiece = 64 * 1024;

std::unexpected<Error> damaged(const std::string& detail) {
  return fail("the archive is damaged: " + detail);
}

// Goes from the last byte to the first, so the bytes 34 12 (hexadecimal) give 0x1234. It checks no
// bounds: the caller has to know that at + width lies within the bytes.
std::uint64_t little(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

Result<std::string> gunzip(std::string_view bytes) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib expect a gzip header and check the trailer's checksum.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return fail("the archive can't be read: out of memory");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    std::size_t had = out.size();
    out.resize(had + 4 * kPiece);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + had);
    stream.avail_out = static_cast<uInt>(4 * kPiece);
    status = inflate(&stream, Z_NO_FLUSH);
    out.resize(out.size() - stream.avail_out);
    if (status != Z_OK && status != Z_STREAM_END) {
      inflateEnd(&stream);
      return damaged(stream.msg ? stream.msg : "bad gzip data");
    }
    // Input used up with room left in the buffer means zlib had nothing more to give, so the
    // stream was cut. With the buffer full, output may still be waiting and the loop goes round
    // again.
    if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
      inflateEnd(&stream);
      return damaged("the gzip data ends early");
    }
  }
  inflateEnd(&stream);
  return out;
}

// tar, ustar with long names (GNU "L" entries and pax "path" records).
class TarReader final : public ArchiveReader {
 public:
  explicit TarReader(std::string data) : data_(std::move(data)) {}

  Result<bool> next(ArchiveEntry& entry) override {
    // Local to the call: a long name belongs to the next entry that is returned and must not carry
    // over to later ones.
    std::string longName;
    for (;;) {
      // Goes on from the end of the last content, rounded up to a 512-byte block, whether or not
      // it was read: a dataEnd_ of 1000 gives 1000 + 24 = 1024, and 1024 stays 1024.
      at_ = dataEnd_ + (512 - dataEnd_ % 512) % 512;
      // Too little left for a header is the normal end, not damage, so an archive without its
      // closing zero blocks is still read.
      if (at_ + 512 > data_.size()) return false;
      std::string_view header(data_.data() + at_, 512);
      if (header.find_first_not_of('\0') == std::string_view::npos) return false;
      auto size = fieldSize(header.substr(124, 12));
      if (!size || at_ + 512 + *size > data_.size()) return damaged("a tar entry runs past the end");
      std::size_t start = at_ + 512;
      dataAt_ = start;
      dataEnd_ = start + *size;
      char type = header[156];
      std::string_view content(data_.data() + start, *size);
      if (type == 'L') {
        longName = std::string(content.substr(0, content.find('\0')));
        continue;
      }
      if (type == 'x') {
        if (auto path = paxPath(content); !path.empty()) longName = path;
        continue;
      }
      if (type == 'g') continue;
      entry.name = longName.empty() ? headerName(header) : longName;
      entry.kind = type == '0' || type == '\0' || type == '7' ? ArchiveEntry::Kind::File
                   : type == '5'                              ? ArchiveEntry::Kind::Folder
                                                              : ArchiveEntry::Kind::Other;
      // A folder or link has nothing to read, so read() returns the end at once. dataEnd_ keeps
      // its value, because the next call needs it to step over any content.
      if (entry.kind != ArchiveEntry::Kind::File) dataAt_ = dataEnd_;
      return true;
    }
  }

  Result<std::string> read() override {
    std::size_t length = std::min(kPiece, dataEnd_ - dataAt_);
    std::string piece = data_.substr(dataAt_, length);
    dataAt_ += length;
    return piece;
  }

 private:
  static std::string headerName(std::string_view header) {
    auto text = [&](std::size_t at, std::size_t length) {
      std::string_view field = header.substr(at, length);
      // A name that fills its field has no closing zero byte; find then gives npos and the whole
      // field is taken.
      return std::string(field.substr(0, field.find('\0')));
    };
    std::string name = text(0, 100);
    if (header.substr(257, 5) == "ustar") {
      std::string prefix = text(345, 155);
      if (!prefix.empty()) name = prefix + "/" + name;
    }
    return name;
  }

  // Octal digits, or a big-endian number after a set high bit.
  static std::optional<std::size_t> fieldSize(std::string_view field) {
    std::uint64_t value = 0;
    if (static_cast<unsigned char>(field[0]) & 0x80) {
      for (std::size_t i = 1; i < field.size(); ++i)
        value = value << 8 | static_cast<unsigned char>(field[i]);
      return static_cast<std::size_t>(value);
    }
    std::size_t i = field.find_first_not_of(' ');
    // Stops at the closing blank or zero byte: "00000001750" gives 1000. A field of blanks only
    // leaves i at npos, so the loop doesn't run and the size is 0.
    for (; i < field.size() && field[i] >= '0' && field[i] <= '7'; ++i) value = value * 8 + (field[i] - '0');
    return static_cast<std::size_t>(value);
  }

  // Records "<length> <key>=<value>\n".
  static std::string paxPath(std::string_view records) {
    std::string path;
    while (!records.empty()) {
      std::size_t blank = records.find(' ');
      if (blank == std::string_view::npos) break;
      auto given = parseInteger(records.substr(0, blank));
      // A length of 0 would keep the loop on the same record for ever, and one past the data has
      // no whole record behind it; either ends the parsing with the path found so far.
      if (!given || *given <= static_cast<std::int64_t>(blank) ||
          static_cast<std::uint64_t>(*given) > records.size())
        break;
      auto length = static_cast<std::size_t>(*given);
      // For "17 path=lib/a.js\n" blank is 2, so 13 characters from position 3 are taken: the
      // record without its length and line end.
      std::string_view record = records.substr(blank + 1, length - blank - 2);
      if (record.starts_with("path=")) path = std::string(record.substr(5));
      records.remove_prefix(length);
    }
    return path;
  }

  std::string data_;
  std::size_t at_ = 0, dataAt_ = 0, dataEnd_ = 0;
};

// zip, read through its central directory; stored and deflated entries.
class ZipReader final : public ArchiveReader {
 public:
  // Keeps a view, not a copy: the archive's bytes have to outlive the reader. The tar reader owns
  // its data instead.
  ZipReader(std::string_view bytes, std::size_t directory, std::size_t count)
      : bytes_(bytes), next_(directory), left_(count) {}
  ~ZipReader() override { endInflate(); }

  Result<bool> next(ArchiveEntry& entry) override {
    // The entry before may have been left half read; its zlib state is freed before content_ moves
    // on.
    endInflate();
    if (left_ == 0) return false;
    --left_;
    if (next_ + 46 > bytes_.size() || bytes_.substr(next_, 4) != "PK\1\2")
      return damaged("bad zip directory");
    std::size_t method = little(bytes_, next_ + 10, 2);
    // The size comes from the central directory, because a local header may hold 0 when the
    // archive was written as a stream.
    std::size_t packed = little(bytes_, next_ + 20, 4);
    std::size_t nameLength = little(bytes_, next_ + 28, 2);
    std::size_t extraLength = little(bytes_, next_ + 30, 2);
    std::size_t commentLength = little(bytes_, next_ + 32, 2);
    std::uint64_t attributes = little(bytes_, next_ + 38, 4);
    std::size_t local = little(bytes_, next_ + 42, 4);
    if (next_ + 46 + nameLength > bytes_.size()) return damaged("bad zip directory");
    entry.name = std::string(bytes_.substr(next_ + 46, nameLength));
    next_ += 46 + nameLength + extraLength + commentLength;

    // The upper half of the attributes can carry a Unix mode, whose type bits 0120000 mean a
    // symbolic link.
    bool link = ((attributes >> 16) & 0170000) == 0120000;
    entry.kind = link                        ? ArchiveEntry::Kind::Other
                 : entry.name.ends_with('/') ? ArchiveEntry::Kind::Folder
                                             : ArchiveEntry::Kind::File;
    if (local + 30 > bytes_.size() || bytes_.substr(local, 4) != "PK\3\4") return damaged("bad zip entry");
    // The local header has its own name and extra lengths, and the extra part may differ from the
    // directory's: lengths of 8 and 4 put the content at local + 42.
    std::size_t start = local + 30 + little(bytes_, local + 26, 2) + little(bytes_, local + 28, 2);
    if (start + packed > bytes_.size()) return damaged("a zip entry runs past the end");
    content_ = bytes_.substr(start, packed);
    method_ = method;
    if (entry.kind != ArchiveEntry::Kind::File)
      content_ = {};
    else if (method != 0 && method != 8)
      return fail("the archive uses a compression this program can't read");
    return true;
  }

  Result<std::string> read() override {
    if (method_ == 0 || content_.empty()) {
      std::string piece(content_.substr(0, std::min(kPiece, content_.size())));
      content_.remove_prefix(piece.size());
      return piece;
    }
    if (!inflating_) {
      stream_ = z_stream{};
      // Negative window bits select raw deflate data, without a zlib or gzip header, as zip stores
      // it.
      if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) return fail("the archive can't be read: out of memory");
      stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content_.data()));
      stream_.avail_in = static_cast<uInt>(content_.size());
      inflating_ = true;
    }
    if (finished_) return std::string();
    std::string piece(kPiece, '\0');
    stream_.next_out = reinterpret_cast<Bytef*>(piece.data());
    stream_.avail_out = static_cast<uInt>(piece.size());
    int status = inflate(&stream_, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END)
      return damaged(stream_.msg ? stream_.msg : "bad deflate data");
    piece.resize(piece.size() - stream_.avail_out);
    // No output before the stream's end means the input ran out. Returning the empty piece would
    // look like a normal end, and a cut file would pass as whole.
    if (status == Z_STREAM_END)
      finished_ = true;
    else if (piece.empty())
      return damaged("a zip entry ends early");
    return piece;
  }

 private:
  void endInflate() {
    if (inflating_) inflateEnd(&stream_);
    inflating_ = finished_ = false;
  }

  std::string_view bytes_;
  std::size_t next_, left_;
  std::string_view content_;
  std::size_t method_ = 0;
  z_stream stream_{};
  bool inflating_ = false, finished_ = false;
};

Result<std::unique_ptr<ArchiveReader>> openZip(std::string_view bytes) {
  // The end record lies within the last 64 KiB + 22 bytes (its comment is at most 64 KiB).
  std::size_t from = bytes.size() > 65557 ? bytes.size() - 65557 : 0;
  std::size_t end = bytes.rfind("PK\5\6");
  if (end == std::string_view::npos || end < from || end + 22 > bytes.size())
    return damaged("no zip directory");
  std::size_t count = little(bytes, end + 10, 2);
  std::size_t directory = little(bytes, end + 16, 4);
  if (count == 0xFFFF || directory == 0xFFFFFFFF)
    return fail("the archive is too large for this program (zip64)");
  return std::unique_ptr<ArchiveReader>(std::make_unique<ZipReader>(bytes, directory, count));
}

}  // namespace

Result<std::unique_ptr<ArchiveReader>> openArchive(std::string_view bytes) {
  // "PK\5\6" at the very start is a zip without entries, which has only its end record.
  if (bytes.starts_with("PK\3\4") || bytes.starts_with("PK\5\6")) return openZip(bytes);
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
      static_cast<unsigned char>(bytes[1]) == 0x8b) {
    VC_TRY_ASSIGN(auto plain, gunzip(bytes));
    return std::unique_ptr<ArchiveReader>(std::make_unique<TarReader>(std::move(plain)));
  }
  if (bytes.size() >= 512 && bytes.substr(257, 5) == "ustar")
    return std::unique_ptr<ArchiveReader>(std::make_unique<TarReader>(std::string(bytes)));
  return fail("the archive can't be read: not a tar, gzip or zip archive");
}

}  // namespace vc
