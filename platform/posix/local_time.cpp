/*
 * Gives local time's offset from UTC at a given moment, in seconds, or 0 if the conversion fails.
 */
#include "platform/local_time.h"

#include <ctime>

namespace vc {

std::int64_t localOffsetSeconds(std::int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

}  // namespace vc
