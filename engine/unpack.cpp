/*
 * Turns the engine archive into a folder on disk and checks that the folder still matches it
 * before it is used. engineCode first reads the archive for its names and hashes, compares the
 * folder with them through holdsExactly, and unpacks anew with untar on a difference.
 * engineContents and untar have to treat entries alike, with the same name cleaning, the same
 * kinds and the same size cut, or a freshly unpacked folder would fail its next check and be
 * unpacked at every start.
 */
#include "engine/unpack.h"

#include <vector>

#include "engine/archive.h"
#include "platform/crypto.h"
#include "platform/opened_folder.h"

namespace vc {

// Splits at both separators and keeps the parts as a stack, so ".." takes back the part before it:
// "a/../b" gives "b", while "a/../../evil.txt" finds the stack empty at the second ".." and gives
// none.
std::optional<std::string> cleanEntryName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // "C:", "C:x" and "file:stream" all mean something else than a plain name on Windows.
    if (part.find(':') != std::string_view::npos) return std::nullopt;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  if (parts.empty()) return std::nullopt;
  std::string clean;
  for (auto part : parts) {
    if (!clean.empty()) clean.push_back('/');
    clean += part;
  }
  return clean;
}

namespace {

Status writeEntry(ArchiveReader& reader, const fs::path& file) {
  VC_TRY(makeDirs(file.parent_path()));
  VC_TRY_ASSIGN(auto out, FileWriter::createNew(file));
  std::uint64_t written = 0;
  for (;;) {
    VC_TRY_ASSIGN(auto piece, reader.read());
    if (piece.empty()) break;
    if (written >= kLargestEngineFile) continue;  // read on to the entry's end, keep nothing more
    std::string_view bytes = piece;
    bytes = bytes.substr(
        0, static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), kLargestEngineFile - written)));
    VC_TRY(out.write(bytes));
    written += bytes.size();
  }
  return out.close();
}

}  // namespace

Status untar(std::string_view archive, const fs::path& target) {
  VC_TRY_ASSIGN(auto reader, openArchive(archive));
  ArchiveEntry entry;
  for (;;) {
    VC_TRY_ASSIGN(bool more, reader->next(entry));
    if (!more) return {};
    auto name = cleanEntryName(entry.name);
    // An entry with an unusable name is passed over, not treated as an error.
    if (!name) continue;
    fs::path path = target / fs::path(*name);
    if (entry.kind == ArchiveEntry::Kind::File)
      VC_TRY(writeEntry(*reader, path));
    else if (entry.kind == ArchiveEntry::Kind::Folder)
      VC_TRY(makeDirs(path));
  }
}

Result<EngineContents> engineContents(std::string_view archive) {
  VC_TRY_ASSIGN(auto reader, openArchive(archive));
  EngineContents contents;
  ArchiveEntry entry;
  for (;;) {
    VC_TRY_ASSIGN(bool more, reader->next(entry));
    if (!more) return contents;
    auto name = cleanEntryName(entry.name);
    if (!name || (entry.kind != ArchiveEntry::Kind::File && entry.kind != ArchiveEntry::Kind::Folder))
      continue;
    // Every folder above an entry is made, whether the archive names it or not.
    for (auto cut = name->find('/'); cut != std::string::npos; cut = name->find('/', cut + 1))
      contents.folders.insert(name->substr(0, cut));
    if (entry.kind == ArchiveEntry::Kind::Folder) {
      contents.folders.insert(*name);
      continue;
    }
    Sha256 hash;
    std::uint64_t taken = 0;
    for (;;) {
      VC_TRY_ASSIGN(auto piece, reader->read());
      if (piece.empty()) break;
      std::string_view bytes = piece;
      bytes = bytes.substr(
          0, static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), kLargestEngineFile - taken)));
      hash.update(bytes);
      taken += bytes.size();
    }
    contents.files[*name] = hash.finish();
  }
}

namespace {

// Walks `dir` (the entry `prefix` of the unpacked engine) and counts the files that match.
bool holdsOnly(const fs::path& dir, const std::string& prefix, const EngineContents& contents,
               std::size_t& matched) {
  std::vector<std::pair<std::string, FileStatus>> entries;
  auto listed = forEachEntry(dir, [&](std::string_view name, const FileStatus& status) {
    entries.emplace_back(std::string(name), status);
  });
  // A folder that can't be listed counts as changed, which leads to a new unpacking.
  if (!listed) return false;
  for (const auto& [name, status] : entries) {
    std::string entryName = prefix.empty() ? name : prefix + "/" + name;
    if (status.isLink) return false;
    if (status.isDir) {
      if (!contents.folders.contains(entryName) || !holdsOnly(dir / name, entryName, contents, matched))
        return false;
      continue;
    }
    auto expected = contents.files.find(entryName);
    if (expected == contents.files.end()) return false;
    BoundedRead file = readBounded(dir / name, kLargestEngineFile);
    if (!file.read() || sha256(file.bytes) != expected->second) return false;
    ++matched;
  }
  return true;
}

}  // namespace

bool holdsExactly(const fs::path& folder, const EngineContents& contents) {
  if (!dirExists(folder)) return false;
  std::size_t matched = 0;
  // The walk rejects what is extra or changed but can't see a file that is missing; the count does
  // that. With two files expected and one deleted, matched ends at 1 and the folder fails.
  return holdsOnly(folder, "", contents, matched) && matched == contents.files.size();
}

std::string engineFolderName(std::string_view archive) {
  // This only names the folder; its content is checked by holdsExactly, so the name need not carry
  // the whole hash.
  return "vx-" + toHex(sha256(archive)).substr(0, 12);
}

Result<fs::path> engineCode(const Env& env, std::string_view archive) {
  if (archive.empty()) return fail("this build of the app doesn't include the data engine");
  fs::path folder = env.engineDir() / engineFolderName(archive);
  // The data folder may be synced from other PCs: what runs is what this build carries.
  VC_TRY_ASSIGN(auto contents, engineContents(archive));
  if (holdsExactly(folder, contents)) return folder;
  fs::path part = folder;
  part += ".part";
  std::error_code ignored;
  // A part folder left by an interrupted run is removed first, or its stale files would end up in
  // the engine.
  fs::remove_all(part, ignored);
  VC_TRY(untar(archive, part));
  // The old folder goes only after the archive is fully unpacked, so a failed untar leaves it in
  // place. It has to go before the rename, since a directory can't be renamed onto one that still
  // has entries.
  fs::remove_all(folder, ignored);
  VC_TRY(renameFile(part, folder));
  return folder;
}

}  // namespace vc
