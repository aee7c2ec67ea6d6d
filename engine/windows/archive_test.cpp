// The zlib-based archive reader of the Windows build.
#include "engine/archive.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>

#include "engine/unpack.h"

namespace vc {
namespace {

// Every entry: name -> kind letter (f file, d folder, o other) and the file's content.
std::map<std::string, std::pair<char, std::string>> readAll(std::string_view bytes) {
  // Entries land in a map, so the result is sorted by name, and a name that comes up twice keeps
  // only its last kind and content.
  std::map<std::string, std::pair<char, std::string>> out;
  auto reader = openArchive(bytes);
  EXPECT_TRUE(reader) << reader.error().message;
  // EXPECT records a failure but lets the function run on, so this return is what keeps the loop
  // from using a reader that doesn't exist.
  if (!reader) return out;
  ArchiveEntry entry;
  for (;;) {
    auto more = (*reader)->next(entry);
    EXPECT_TRUE(more) << more.error().message;
    // A failed result and a false one both end the walk; only the failed one has been recorded as
    // a test failure.
    if (!more || !*more) break;
    std::string content;
    for (;;) {
      auto piece = (*reader)->read();
      EXPECT_TRUE(piece) << piece.error().message;
      // An empty piece marks the end of the entry's content, so an entry without content gives an
      // empty string.
      if (!piece || piece->empty()) break;
      content += *piece;
    }
    char kind = entry.kind == ArchiveEntry::Kind::File     ? 'f'
                : entry.kind == ArchiveEntry::Kind::Folder ? 'd'
                                                           : 'o';
    out[entry.name] = {kind, content};
  }
  return out;
}

// The lowest width bytes of value, lowest first, as zip stores its numbers: le(300, 2) gives the
// bytes 44 and 1, since 300 = 1 * 256 + 44.
std::string le(std::uint32_t value, int width) {
  std::string out;
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
  return out;
}

std::string rawDeflate(const std::string& plain) {
  z_stream stream{};
  // Negative window bits make zlib write bare deflate data without its own header and checksum,
  // which is the form a zip entry holds.
  deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // One deflate call has to finish the whole stream, so the buffer is the input's size plus 64
  // bytes; total_out then cuts it to what was written.
  std::string out(plain.size() + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A zip of (name, content, deflated) entries, as Node's Windows release is packed.
std::string zipOf(const std::vector<std::tuple<std::string, std::string, bool>>& entries) {
  std::string body, directory;
  for (const auto& [name, content, deflated] : entries) {
    std::string data = deflated ? rawDeflate(content) : content;
    // Zip takes the checksum over the plain content, also when the stored data is deflated.
    std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
    // The run of fields that an entry's local header and its directory record share, from the
    // version needed to the length of the extra field.
    std::string common = le(20, 2) + le(0, 2) + le(deflated ? 8 : 0, 2) + le(0, 4) + le(crc, 4) +
                         le(static_cast<std::uint32_t>(data.size()), 4) +
                         le(static_cast<std::uint32_t>(content.size()), 4) +
                         le(static_cast<std::uint32_t>(name.size()), 2) + le(0, 2);
    // Taken before the entry is appended, so it points at the entry's own local header.
    std::uint32_t offset = static_cast<std::uint32_t>(body.size());
    body += "PK\3\4" + common + name + data;
    directory +=
        "PK\1\2" + le(20, 2) + common + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(offset, 4) + name;
  }
  std::uint32_t count = static_cast<std::uint32_t>(entries.size());
  // The closing record gives the directory's size and where it starts, which is body.size()
  // because the directory follows the entries directly.
  return body + directory + "PK\5\6" + le(0, 4) + le(count, 2) + le(count, 2) +
         le(static_cast<std::uint32_t>(directory.size()), 4) +
         le(static_cast<std::uint32_t>(body.size()), 4) + le(0, 2);
}

TEST(WindowsArchive, ReadsTheCarriedEngine) {
  auto entries = readAll(kEngineArchive);
  // Checked first because operator[] on the map would add an empty entry for a missing name.
  ASSERT_TRUE(entries.contains("server.js"));
  EXPECT_EQ(entries["server.js"].first, 'f');
  EXPECT_FALSE(entries["server.js"].second.empty());
}

TEST(WindowsArchive, ReadsStoredAndDeflatedZipEntries) {
  std::string big(300000, 'n');
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  std::string zip = zipOf(
      {{"node-v22/", "", false}, {"node-v22/README.md", "read me", false}, {"node-v22/node.exe", big, true}});
  auto entries = readAll(zip);
  ASSERT_EQ(entries.size(), 3u);
  // zipOf writes zero for the attributes, so the slash at the end of the name is what tells a
  // folder.
  EXPECT_EQ(entries["node-v22/"].first, 'd');
  EXPECT_EQ(entries["node-v22/README.md"], std::make_pair('f', std::string("read me")));
  // Compared inside EXPECT_TRUE, so a mismatch doesn't print 300000 bytes twice.
  EXPECT_TRUE(entries["node-v22/node.exe"].second == big);
}

TEST(WindowsArchive, DamagedOrUnknownBytesFail) {
  // The first half keeps the start of the archive, so its format is still recognized and
  // openArchive itself has to report the damage.
  std::string gzip = std::string(kEngineArchive.substr(0, kEngineArchive.size() / 2));
  auto cut = openArchive(gzip);
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().message.starts_with("the archive is damaged: ")) << cut.error().message;
  auto unknown = openArchive("just some text that is no archive at all");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "the archive can't be read: not a tar, gzip or zip archive");
}

}  // namespace
}  // namespace vc
