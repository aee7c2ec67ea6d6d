// The data engine carried inside the executable as a gzip tar, unpacked once per build.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/env.h"
#include "platform/error.h"
#include "platform/fs.h"

// The engine archive of this build (empty when the build carries none).
extern const std::string_view kEngineArchive;

namespace vc {

inline constexpr std::uint64_t kLargestEngineFile = 52'428'800;

// The folder of the unpacked engine, unpacking `archive` first unless that folder holds
// exactly what the archive does.
[[nodiscard]] Result<fs::path> engineCode(const Env& env, std::string_view archive = ::kEngineArchive);

// What an archive unpacks to: each file's cleaned name (see cleanEntryName) with the raw
// SHA-256 of its content as untar keeps it, and each folder, named or made for an entry.
struct EngineContents {
  std::map<std::string, std::string> files;
  std::set<std::string> folders;
};
[[nodiscard]] Result<EngineContents> engineContents(std::string_view archive);

// True when the folder holds these files with this content and these folders, nothing
// else, and no link.
bool holdsExactly(const fs::path& folder, const EngineContents& contents);

// The folder name for an archive: "vx-" and the first 12 hexadecimal digits of its SHA-256.
std::string engineFolderName(std::string_view archive);

// Writes the archive's files and folders below `target`; entries that would land outside it
// are skipped, and so are links and devices.
[[nodiscard]] Status untar(std::string_view archive, const fs::path& target);

// The entry name as a relative path with "/" separators, "." and ".." resolved; none when
// it is empty, absolute, names a drive or an alternate stream, or climbs out.
std::optional<std::string> cleanEntryName(std::string_view name);

}  // namespace vc
