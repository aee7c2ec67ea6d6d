#include "platform/local_time.h"

#include <ctime>

namespace vc {

std::int64_t localOffsetSeconds(std::int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  std::tm utc{};
  if (localtime_s(&local, &t) != 0 || gmtime_s(&utc, &t) != 0) return 0;
  // Both broken-down times read back as if they were UTC; their difference is the offset.
  utc.tm_isdst = 0;
  local.tm_isdst = 0;
  return static_cast<std::int64_t>(_mkgmtime(&local) - _mkgmtime(&utc));
}

}  // namespace vc
