// Times as the program reads and shows them: Unix seconds, the console's hh:mm, UTC days and
// UTC texts. The time now comes from the run's clock (`Env::now`), not from here.
#pragma once

#include <cstdint>
#include <string>

#include "core/console_output.h"

namespace vc {

inline constexpr std::int64_t kSecondsPerDay = 86400;

std::int64_t unixSeconds(WallClock::time_point at);

// The system clock in Unix seconds, for code that has no run to ask (defaults of pure rules).
std::int64_t unixNow();

// The PC's local time of `unixSeconds` as hh:mm (24-hour), the prefix of console lines.
std::string localClock(std::int64_t unixSeconds);

// The UTC day of `unixSeconds` as YYYY-MM-DD.
std::string utcDay(std::int64_t unixSeconds);

// Unix seconds as YYYY-MM-DDTHH:MM:SSZ.
std::string utcText(std::int64_t unixSeconds);

// The UTC calendar year of `unixSeconds`.
int yearOf(std::int64_t unixSeconds);

}  // namespace vc
