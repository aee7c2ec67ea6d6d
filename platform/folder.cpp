/*
 * Words a size limit for messages in the largest unit that divides it evenly.
 */
#include "platform/folder.h"

#include <fmt/format.h>

namespace vc {

std::string sizeText(std::uint64_t bytes) {
  constexpr std::uint64_t kKilo = 1024, kMega = 1024 * 1024;
  // Only exact multiples are shortened: 2048 gives "2 KB", 1536 stays "1536 bytes".
  if (bytes >= kMega && bytes % kMega == 0) return fmt::format("{} MB", bytes / kMega);
  if (bytes >= kKilo && bytes % kKilo == 0) return fmt::format("{} KB", bytes / kKilo);
  return fmt::format("{} bytes", bytes);
}

std::string tooLargeText(std::uint64_t limit) {
  return "the file is over " + sizeText(limit);
}

}  // namespace vc
