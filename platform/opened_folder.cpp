/*
 * Words the size limits and applies the check that bounded reads end with. readWhole refuses by
 * the size in the file's status when it can; otherwise it asks for limit + 1 bytes and
 * finishBoundedRead decides, the extra byte telling a file of exactly the limit from a longer one.
 */
#include "platform/opened_folder.h"

#include <fmt/format.h>

namespace vc {

std::string sizeText(std::uint64_t bytes) {
  constexpr std::uint64_t kKilo = 1024, kMega = 1024 * 1024;
  // A larger unit is used only for exact multiples, so nothing is rounded: 1536 is no multiple of
  // 1024 and reads "1536 bytes", and 0 reads "0 bytes".
  if (bytes >= kMega && bytes % kMega == 0) return fmt::format("{} MB", bytes / kMega);
  if (bytes >= kKilo && bytes % kKilo == 0) return fmt::format("{} KB", bytes / kKilo);
  return fmt::format("{} bytes", bytes);
}

std::string tooLargeText(std::uint64_t limit) {
  return "the file is over " + sizeText(limit);
}

BoundedRead tooLargeRead(std::uint64_t size, std::uint64_t limit) {
  BoundedRead read;
  read.outcome = BoundedRead::Outcome::TooLarge;
  read.size = size;
  read.problem = tooLargeText(limit);
  return read;
}

BoundedRead finishBoundedRead(BoundedRead read, std::uint64_t limit) {
  if (read.bytes.size() > limit) {
    read.outcome = BoundedRead::Outcome::TooLarge;
    read.problem = tooLargeText(limit);
    read.bytes.clear();
    return read;
  }
  read.outcome = BoundedRead::Outcome::Read;
  read.size = read.bytes.size();
  return read;
}

BoundedRead readWhole(const fs::path& path, std::uint64_t limit) {
  // A file that is too large already is not read at all; one that grows meanwhile is cut
  // at limit + 1 bytes below.
  if (FileStatus status = statPath(path); status.isRegular && status.size > limit)
    return tooLargeRead(status.size, limit);
  BoundedRead read;
  auto bytes = readFileRange(path, 0, limit + 1);
  if (!bytes) {
    // The outcome stays at its default, Unreadable.
    read.problem = bytes.error().message;
    return read;
  }
  read.bytes = std::move(*bytes);
  return finishBoundedRead(std::move(read), limit);
}

std::string notReadForItsSize(std::string_view name, std::uint64_t limit, std::string_view then) {
  return fmt::format("{}: {}, so it isn't read; {}", name, tooLargeText(limit), then);
}

}  // namespace vc
