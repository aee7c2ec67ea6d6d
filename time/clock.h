// Times as the program reads and shows them: Unix seconds, the console's hh:mm, UTC days and
// UTC texts, and the two clocks every subsystem reads. The time now comes from the run's
// clock (`Env::now`), not from here.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vc {

// The calendar time (what a user's clock shows; it may jump when the PC's time is set).
using WallClock = std::chrono::system_clock;
// Time that only goes forward, for waits and deadlines.
using SteadyClock = std::chrono::steady_clock;

inline constexpr std::int64_t kSecondsPerDay = 86400;

std::int64_t unixSeconds(WallClock::time_point at);
// The time as nanoseconds since the Unix epoch, as file times are kept (FileStatus::mtimeNs).
std::int64_t unixNanos(WallClock::time_point at);

// The system clock in Unix seconds, for code that has no run to ask (defaults of pure rules).
std::int64_t unixNow();

// The PC's local time of `unixSeconds` as hh:mm (24-hour), the prefix of console lines.
std::string localClock(std::int64_t unixSeconds);

// The UTC day of `unixSeconds` as YYYY-MM-DD.
std::string utcDay(std::int64_t unixSeconds);

// Unix seconds as YYYY-MM-DDTHH:MM:SSZ (RFC 3339), e.g. 2024-01-05T10:00:00Z.
std::string utcText(std::int64_t unixSeconds);

// YYYY-MM-DD hh:mm
std::string utcMinute(std::int64_t unixSeconds);
// YYYY-MM-DD hh:mm:ss
std::string utcSecond(std::int64_t unixSeconds);

// Unix seconds of a real calendar date written exactly YYYY-MM-DD, at 00:00:00 UTC.
std::optional<std::int64_t> parseUtcDate(std::string_view text);

// The UTC calendar year of `unixSeconds`.
int yearOf(std::int64_t unixSeconds);

}  // namespace vc
