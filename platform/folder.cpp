#include "platform/folder.h"

#include <fmt/format.h>

namespace vc {

std::string sizeText(std::uint64_t bytes) {
  constexpr std::uint64_t kKilo = 1024, kMega = 1024 * 1024;
  if (bytes >= kMega && bytes % kMega == 0) return fmt::format("{} MB", bytes / kMega);
  if (bytes >= kKilo && bytes % kKilo == 0) return fmt::format("{} KB", bytes / kKilo);
  return fmt::format("{} bytes", bytes);
}

std::string tooLargeText(std::uint64_t limit) {
  return "the file is over " + sizeText(limit);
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

}  // namespace vc
