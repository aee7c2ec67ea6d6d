/*
 * Builds temporary names, reads them back, and makes listings and existence checks out of the
 * platform's own calls. uniqueTempName and uniqueTempWriter must agree on the form name.id-count
 * plus suffix, and both shorten long names through nameBeforeUnique, so a change to one needs the
 * same change in the other.
 */
#include "platform/fs.h"

#include <algorithm>
#include <atomic>
#include <charconv>

namespace vc {

namespace {

// A file name may be 255 bytes (UTF-16 units on Windows) long; a long name is cut, at the
// start of a character, so that the temporary name still fits.
std::string nameBeforeUnique(const fs::path& path, std::size_t uniqueLength) {
  constexpr std::size_t kLongestName = 255;
  std::string name = path.filename().string();
  if (name.size() + uniqueLength > kLongestName) {
    // name[keep] is the first byte dropped. While it is a UTF-8 continuation byte the cut moves
    // back, so no character is split. A 20-byte unique part leaves at most 235 bytes.
    std::size_t keep = kLongestName - uniqueLength;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    name.resize(keep);
  }
  return name;
}

bool allDigits(std::string_view text) {
  return !text.empty() && text.size() <= 19 && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

fs::path uniqueTempName(const fs::path& path, std::string_view suffix) {
  // Atomic, because threads share it: each call gets a number of its own, and the process id keeps
  // processes apart.
  static std::atomic<std::uint64_t> count{0};
  std::string unique =
      "." + std::to_string(thisProcessId()) + "-" + std::to_string(++count) + std::string(suffix);
  return path.parent_path() / (nameBeforeUnique(path, unique.size()) + unique);
}

std::optional<std::uint64_t> uniqueTempWriter(const fs::path& path, std::string_view name,
                                              std::string_view suffix) {
  if (!name.ends_with(suffix)) return std::nullopt;
  std::string_view rest = name.substr(0, name.size() - suffix.size());
  // Id and count hold digits only, so the last dot is the one before them: "sent.json.123-4.tmp"
  // gives id "123" and count "4".
  std::size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view numbers = rest.substr(dot + 1);
  std::size_t dash = numbers.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view id = numbers.substr(0, dash), count = numbers.substr(dash + 1);
  if (!allDigits(id) || !allDigits(count)) return std::nullopt;
  // name.size() - dot is the length of the unique part (10 for ".123-4.tmp"), so a long name is
  // cut here just where it was cut when made.
  if (rest.substr(0, dot) != nameBeforeUnique(path, name.size() - dot)) return std::nullopt;
  std::uint64_t writer = 0;
  std::from_chars(id.data(), id.data() + id.size(), writer);  // 19 digits at most: it fits
  return writer;
}

Status forEachEntry(const fs::path& dir,
                    const std::function<void(std::string_view name, const FileStatus&)>& visit) {
  return forEachEntry(dir, nullptr, visit);
}

Result<std::vector<DirEntry>> listDir(const fs::path& dir) {
  std::vector<DirEntry> entries;
  VC_TRY(forEachEntry(dir, [&](std::string_view name, const FileStatus& status) {
    // The name is valid during the call only, so it is copied.
    entries.push_back({std::string(name), status});
  }));
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

bool dirExists(const fs::path& path) {
  auto status = statPath(path);
  return status.exists && status.isDir;
}

// Whatever exists and is no folder counts, a pipe or device too.
bool fileExists(const fs::path& path) {
  auto status = statPath(path);
  return status.exists && !status.isDir;
}

}  // namespace vc
