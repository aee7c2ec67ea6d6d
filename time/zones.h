// Broker clocks, fixed offsets and IANA zones: naming a clock and turning wall times into
// Unix seconds. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace vc {

// New York's offset east of UTC at `instant` (Unix seconds): -14400 or -18000. Our own
// daylight-saving rules (2007 on: March to November; before: April to October).
std::int64_t nyOffset(std::int64_t instant);

// Day of the month of the n-th (1 = first) Sunday of the month (1-12).
int nthSunday(int year, int month, int n);
// Day of the month of the last Sunday of the month (1-12).
int lastSunday(int year, int month);

// The zone name of a broker clock that is `offset` seconds east of UTC at `instant`:
// "NY+7" when it keeps New York time plus seven hours there, otherwise "UTC±hh:mm".
std::string zoneFromOffset(std::int64_t offset, std::int64_t instant);

// The offset in seconds of zone `name` at `instant`: "", "UTC", "NY+7", "UTC±hh:mm" or an
// IANA name from the system's time-zone database.
[[nodiscard]] Result<std::int64_t> zoneOffset(std::string_view name, std::int64_t instant);

// Unix seconds of `wall` (a reading of zone `name`'s clock, counted as if it were UTC).
// A time that occurs twice resolves to the later one; a skipped one to the offset before
// the switch.
[[nodiscard]] Result<std::int64_t> toUTC(std::int64_t wall, std::string_view name);

// Wall seconds of "YYYY-MM-DD[ hh:mm[:ss]]" (also with "." in the date and "T" before
// the time), no zone applied.
[[nodiscard]] Result<std::int64_t> parseClock(std::string_view text);

// Wall seconds of a bar time as the add-on writes it, "YYYY.MM.DD hh:mm"; nothing else.
std::optional<std::int64_t> parseBarClock(std::string_view text);

}  // namespace vc
