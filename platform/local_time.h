// The PC's own time zone, which only the system knows.
#pragma once

#include <cstdint>

namespace vc {

// Seconds that the PC's local clock is ahead of UTC at `unixSeconds` (daylight saving included).
std::int64_t localOffsetSeconds(std::int64_t unixSeconds);

}  // namespace vc
