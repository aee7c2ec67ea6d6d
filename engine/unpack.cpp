#include "engine/unpack.h"

#include <vector>

#include "engine/archive.h"
#include "platform/crypto.h"

namespace vc {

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
  auto out = FileWriter::createNew(file);
  if (!out) return fail(out.error());
  std::uint64_t written = 0;
  for (;;) {
    auto piece = reader.read();
    if (!piece) return fail(piece.error());
    if (piece->empty()) break;
    if (written >= kLargestEngineFile) continue;  // read on to the entry's end, keep nothing more
    std::string_view bytes = *piece;
    bytes = bytes.substr(
        0, static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), kLargestEngineFile - written)));
    VC_TRY(out->write(bytes));
    written += bytes.size();
  }
  return out->close();
}

}  // namespace

Status untar(std::string_view archive, const fs::path& target) {
  auto reader = openArchive(archive);
  if (!reader) return fail(reader.error());
  ArchiveEntry entry;
  for (;;) {
    auto more = (*reader)->next(entry);
    if (!more) return fail(more.error());
    if (!*more) return {};
    auto name = cleanEntryName(entry.name);
    if (!name) continue;
    fs::path path = target / fs::path(*name);
    if (entry.kind == ArchiveEntry::Kind::File)
      VC_TRY(writeEntry(**reader, path));
    else if (entry.kind == ArchiveEntry::Kind::Folder)
      VC_TRY(makeDirs(path));
  }
}

std::string engineFolderName(std::string_view archive) {
  return "vx-" + toHex(sha256(archive)).substr(0, 12);
}

Result<fs::path> engineCode(const Env& env, std::string_view archive) {
  if (archive.empty()) return fail("this build of the app doesn't include the data engine");
  fs::path folder = env.engineDir() / engineFolderName(archive);
  if (statPath(folder / "server.js").exists) return folder;
  fs::path part = folder;
  part += ".part";
  std::error_code ignored;
  fs::remove_all(part, ignored);
  VC_TRY(untar(archive, part));
  fs::remove_all(folder, ignored);
  VC_TRY(renameFile(part, folder));
  return folder;
}

}  // namespace vc
